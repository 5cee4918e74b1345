// Reader statuses as exit codes, and the order of seriousness in which codes combine.
#include "tools/qarc/exit_codes.h"

#include "archive/status.h"

namespace {

int Rank(int code) {
  switch (code) {
    case kExitOk: return 0;
    case kExitWarning: return 1;
    case kExitFatal: return 2;
    case kExitUsage: return 3;
    case kExitNoMemory: return 4;
    default: return 5;  // kExitStopped
  }
}

}  // namespace

int ExitForStatus(int32_t status) {
  switch (status) {
    case Ok: return kExitOk;
    case OutOfMemory: return kExitNoMemory;
    case Aborted: return kExitStopped;
    default: return kExitFatal;
  }
}

void ExitCode::Note(int code) {
  if (Rank(code) > Rank(code_)) code_ = code;
}

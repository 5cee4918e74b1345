// The order of seriousness in which exit codes combine.
#include "tools/qarc/exit_codes.h"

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

void ExitCode::Note(int code) {
  if (Rank(code) > Rank(code_)) code_ = code;
}

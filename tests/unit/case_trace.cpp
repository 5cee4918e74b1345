#include "tests/unit/case_trace.h"

#include <cstdio>
#include <vector>

namespace testsupport {
namespace {

struct Frame {
  const char* file;
  int line;
  std::string text;
};

std::vector<Frame>& Frames() {
  static std::vector<Frame> frames;
  return frames;
}

// After GoogleTest's own report of a failure: the traces in scope, as it prints its own.
class TracePrinter : public testing::EmptyTestEventListener {
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!result.failed() || Frames().empty()) return;
    std::printf("Trace:\n");
    for (auto frame = Frames().rbegin(); frame != Frames().rend(); ++frame)
      std::printf("%s:%d: %s\n", frame->file, frame->line, frame->text.c_str());
    std::fflush(stdout);
  }
};

// Registered before main runs the tests; the list owns the listener.
const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new TracePrinter);
  return true;
}();

}  // namespace

CaseTrace::CaseTrace(const char* file, int line, std::string text) {
  Frames().push_back({file, line, std::move(text)});
}

CaseTrace::~CaseTrace() { Frames().pop_back(); }

}  // namespace testsupport

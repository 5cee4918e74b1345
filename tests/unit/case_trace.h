// CASE_TRACE(text): what SCOPED_TRACE does (the text shown with every failure inside the
// scope, innermost first), without GoogleTest's per-thread trace list. On Windows that
// list lives in a thread-local slot whose first use starts a thread that waits for the
// test thread to end and then frees the list; under 32-bit Wine emulated by qemu-i386 the
// wait returns early, the list is freed while in use and the program dies ("stack
// smashing detected", illegal instructions in ScopedTrace's destructor). The tests run on
// one thread, so a plain stack serves, printed by a listener after each failure.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace testsupport {

class CaseTrace {
 public:
  CaseTrace(const char* file, int line, std::string text);
  ~CaseTrace();
  CaseTrace(const CaseTrace&) = delete;
  CaseTrace& operator=(const CaseTrace&) = delete;
};

}  // namespace testsupport

#define QSETUP_CASE_TRACE_JOIN2(a, b) a##b
#define QSETUP_CASE_TRACE_JOIN(a, b) QSETUP_CASE_TRACE_JOIN2(a, b)
#define CASE_TRACE(text)                                                      \
  const ::testsupport::CaseTrace QSETUP_CASE_TRACE_JOIN(caseTrace, __LINE__)( \
      __FILE__, __LINE__, (::testing::Message() << (text)).GetString())

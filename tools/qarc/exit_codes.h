// The exit codes of qarc, the way 7z numbers them, and the one mapping from the reader's
// status codes to them. A run keeps the most serious code it met.
#pragma once

#include <cstdint>

inline constexpr int kExitOk = 0;
inline constexpr int kExitWarning = 1;   // something skipped: overwrite policy, empty directory
inline constexpr int kExitFatal = 2;     // damaged data, missing volume, write failure
inline constexpr int kExitUsage = 7;     // the command line itself is wrong
inline constexpr int kExitNoMemory = 8;  // out of memory
inline constexpr int kExitStopped = 255; // stopped by the user (Ctrl-C, or q at a question)

// The exit code for a reader status: Ok 0, OutOfMemory 8, Aborted 255, any other 2.
int ExitForStatus(int32_t status);

// The most serious of the codes noted so far: stopped > out of memory > usage > fatal >
// warning > success.
class ExitCode {
 public:
  void Note(int code);
  int Value() const { return code_; }

 private:
  int code_ = kExitOk;
};

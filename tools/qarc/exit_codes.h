// The exit codes of qarc, the way 7z numbers them (the kit's severities become them in
// terminal.h). A run keeps the most serious code it met.
#pragma once

#include <cstdint>

inline constexpr int kExitOk = 0;
inline constexpr int kExitWarning = 1;   // something skipped: overwrite policy, empty directory
inline constexpr int kExitFatal = 2;     // damaged data, missing volume, write failure
inline constexpr int kExitUsage = 7;     // the command line itself is wrong
inline constexpr int kExitNoMemory = 8;  // out of memory
inline constexpr int kExitStopped = 255; // stopped by the user (Ctrl-C, or q at a question)

// The most serious of the codes noted so far: stopped > out of memory > usage > fatal >
// warning > success.
class ExitCode {
 public:
  void Note(int code);
  int Value() const { return code_; }

 private:
  int code_ = kExitOk;
};

// Fault injection and accounting for tests. Every platform call consults this table
// before it reaches the real service, on Linux and on Win32 alike, so a test can make
// the n-th allocation, open, read or write fail and check that nothing leaked.
// Production code never changes these settings; with the defaults nothing is injected.
#pragma once

#include <cstdint>

namespace platform {

struct FaultPlan {
  // Any allocation (all three pools) larger than this many bytes fails; -1: none.
  int64_t failAllocAbove = -1;
  // The allocation with this running number (1-based, all pools) fails; 0: none.
  int64_t failAllocNumber = 0;
  // OpenForReading fails for every path that contains this text; nullptr: none.
  const char* failOpenContaining = nullptr;
  // The read with this running number (1-based) fails with kFileError; 0: none.
  int64_t failReadNumber = 0;
  // The write with this running number (1-based) writes only half (at least one byte
  // less) of what was asked; 0: none. failWriteFrom makes every write from that number on
  // come up short (a full disk).
  int64_t shortWriteNumber = 0;
  int64_t shortWriteFrom = 0;
  // Another program that the tools run and wait for (a signer) is given at most this many
  // seconds, whatever its own bound; 0: its own.
  int programSecondsAtMost = 0;
  // When set, ShowMessageBox calls this instead of showing anything.
  void (*messageBoxAnswerer)(const char* text, const char* caption) = nullptr;
};

struct PlatformCounters {
  int64_t allocations = 0;  // successful or not, all pools
  int64_t reads = 0;
  int64_t writes = 0;
  int64_t opens = 0;
  int64_t liveBlocks = 0;   // allocated and not yet freed, all pools
  int64_t openFiles = 0;    // opened (input or output) and not yet closed
};

FaultPlan& Faults();
PlatformCounters& Counters();
// Back to no faults and zero counters (liveBlocks and openFiles included).
void ResetFaults();

// Where ShowMessageBox goes when the plan has no answerer; kept across ResetFaults. A test
// program sets it once, so that a message no test expected fails that test instead of
// waiting for a user who is not there (a real box blocks an unattended Win32 run).
void SetUnexpectedMessageBoxHandler(void (*handler)(const char* text, const char* caption));

}  // namespace platform

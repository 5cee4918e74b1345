// The progress line on standard error for long work: bytes done of the total, speed and
// the entry's name, redrawn in place at most a few times a second. Disabled (it prints
// nothing at all) under -q or when standard error is not a terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// The line for done of total bytes after elapsedSeconds: "45%  12.3 MB of 27.0 MB
// 3.1 MB/s  name", cut to width characters (the name loses its front).
std::string FormatProgress(uint64_t done, uint64_t total, double elapsedSeconds,
                           const std::string& name, size_t width);
// "512 B", "12.3 kB", "4.0 MB", "1.2 GB" (powers of 1024).
std::string FormatBytes(double bytes);

// The seconds a summary line shows: measured, or the fixed value the test build sets
// (summarySecondsForTests >= 0), so that the command-line tests can compare it.
extern double summarySecondsForTests;
inline double SummarySeconds(double measured) {
  return summarySecondsForTests >= 0 ? summarySecondsForTests : measured;
}

// Columns of the terminal on standard error, less one so that a full line does not wrap;
// 79 when it cannot be told.
size_t TerminalLineWidth();

class ProgressMeter {
 public:
  using Clock = std::function<double()>;  // seconds from any fixed point
  ProgressMeter(bool enabled, uint64_t total, FILE* out = stderr, Clock clock = nullptr);
  ~ProgressMeter() { Finish(); }

  // done counts over the whole run; redraws when 0.2 s have passed since the last line.
  void Update(uint64_t done, const std::string& name);
  // Clears the line (when one was drawn), so later messages start on a clean line.
  void Finish();

 private:
  bool enabled_;
  uint64_t total_;
  FILE* out_;
  Clock clock_;
  double start_ = 0;
  double lastDraw_ = -1;
  size_t drawnWidth_ = 0;
};

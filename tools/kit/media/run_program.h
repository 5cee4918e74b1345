// Another program run to its end with an argument vector (never through a command string
// the shell would read), its standard input empty and its output kept: how the media side
// calls the signing tools. POSIX only, like the rest of the media side.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  bool started = false;    // false: it could not be started (startProblem says why)
  bool timedOut = false;   // it ran past its time and was killed
  int exitCode = -1;       // when it ended by itself
  int signal = 0;          // the signal that ended it, if one did
  std::string out, err;    // what it wrote, each cut at kMaxProgramOutput bytes
  std::string startProblem;

  bool Succeeded() const { return started && !timedOut && signal == 0 && exitCode == 0; }
};

// What is kept of each stream: a verify report is a few kilobytes; a program that writes
// without end must not fill the memory.
inline constexpr size_t kMaxProgramOutput = 1 << 20;

// Runs argv[0] (found on PATH when it has no '/') with argv, waits at most timeoutSeconds.
ProgramRun RunProgram(const std::vector<std::string>& argv, int timeoutSeconds);

// The first line of text that is not blank, without its line end; "" when there is none.
std::string FirstLine(const std::string& text);

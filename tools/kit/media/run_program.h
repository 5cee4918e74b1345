// Another program run to its end with an argument vector (never through a command string
// the shell would read), its standard input empty and its output kept, or sharing this
// process's standard streams: how the media side calls the signing tools. It can be
// stopped while it runs, and one that runs past its time is ended. POSIX only, like the
// rest of the media side.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ProgramRun {
  bool started = false;    // false: it could not be started (startProblem says why)
  bool timedOut = false;   // it ran past its time and was ended
  bool stopped = false;    // the caller asked to stop, and it was ended
  int exitCode = -1;       // when it ended by itself
  int signal = 0;          // the signal that ended it, if one did
  std::string out, err;    // what it wrote, each cut at kMaxProgramOutput bytes
  std::string startProblem;

  bool Succeeded() const { return started && !timedOut && !stopped && signal == 0 && exitCode == 0; }
};

// What is kept of each stream: a verify report is a few kilobytes; a program that writes
// without end must not fill the memory.
inline constexpr size_t kMaxProgramOutput = 1 << 20;

struct RunSettings {
  int timeoutSeconds = 60;  // then it is ended (platform::Faults() may shorten it for tests)
  // Asked several times a second while the program runs; true ends it (stopped).
  std::function<bool()> stopWanted;
  // The program reads and writes this process's own standard input, output and error (a
  // signer that asks for a PIN on the terminal), and stays in its process group, so that
  // the terminal's Ctrl-C reaches it too; out and err stay empty. Otherwise it runs in a
  // process group of its own, and ending it ends every process it started there.
  bool shareStandardStreams = false;
};

// Runs argv[0] (found on PATH when it has no '/') with argv. A program that is to end
// early is asked to (SIGTERM), and killed a few seconds later if it has not.
ProgramRun RunProgram(const std::vector<std::string>& argv, const RunSettings& settings);
ProgramRun RunProgram(const std::vector<std::string>& argv, int timeoutSeconds);

// The first line of text that is not blank, without its line end; "" when there is none.
std::string FirstLine(const std::string& text);

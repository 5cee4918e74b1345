// The one place where qarc words what the kit reports: problems as "qarc: SUBJECT: TEXT"
// lines on standard error (escaped, so that no stored name can steer the terminal), the
// progress line, the question for a missing volume, and Ctrl-C as the answer to progress.
// Each problem's severity becomes the run's exit code here.
#pragma once

#include <cstdint>
#include <string>

#include "tools/kit/report.h"
#include "tools/qarc/exit_codes.h"
#include "tools/qarc/progress.h"

// The exit code for a severity: warning 1, error 2, no memory 8, stopped 255.
int ExitFor(Severity severity);
// The exit code for how a piece of work went: 0 when nothing went wrong.
int ExitFor(const WorstSeverity& worst);

// "qarc: SUBJECT: TEXT" (or "qarc: TEXT" without a subject) on standard error.
void PrintProblem(const Problem& problem);

class TerminalReporter : public Reporter {
 public:
  // interactive: a person reads standard error and answers on standard input, so a
  // missing volume may be asked for.
  explicit TerminalReporter(bool interactive = false) : interactive_(interactive) {}

  // Progress is drawn on meter while it is set; problems clear its line first.
  void ShowProgressOn(ProgressMeter* meter) { meter_ = meter; }

  void Report(const Problem& problem) override;
  bool Progress(uint64_t done, uint64_t total, const std::string& item) override;
  VolumeAnswer AskForVolume(const std::string& path) override;

  // The exit code of what was reported so far, with codes the command noted itself.
  void Note(int code) { exit_.Note(code); }
  int Exit() const { return exit_.Value(); }

 private:
  bool interactive_;
  ProgressMeter* meter_ = nullptr;
  ExitCode exit_;
};

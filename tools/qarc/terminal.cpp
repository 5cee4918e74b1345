// qarc's reporter: the kit's problems, progress and questions on the terminal.
#include "tools/qarc/terminal.h"

#include <cstdio>

#include "tools/kit/paths.h"
#include "tools/qarc/console.h"

int ExitFor(Severity severity) {
  switch (severity) {
    case Severity::kWarning: return kExitWarning;
    case Severity::kError: return kExitFatal;
    case Severity::kNoMemory: return kExitNoMemory;
    case Severity::kStopped: return kExitStopped;
  }
  return kExitFatal;
}

int ExitFor(const WorstSeverity& worst) {
  return worst.Any() ? ExitFor(worst.Value()) : kExitOk;
}

void PrintProblem(const Problem& problem) {
  if (problem.subject.empty()) {
    std::fprintf(stderr, "qarc: %s\n", ForTerminal(problem.text).c_str());
  } else {
    std::fprintf(stderr, "qarc: %s: %s\n", ForTerminal(problem.subject).c_str(),
                 ForTerminal(problem.text).c_str());
  }
}

void TerminalReporter::Report(const Problem& problem) {
  exit_.Note(ExitFor(problem.severity));
  // A reader that closed the pipe (`qarc p ... | head`) knows: the exit code says it,
  // a line on the terminal would only be noise.
  if (problem.readerGone) return;
  if (meter_) meter_->Finish();
  PrintProblem(problem);
}

bool TerminalReporter::Progress(uint64_t done, uint64_t /*total*/, const std::string& item) {
  if (console::progressHookForTests) console::progressHookForTests();
  if (console::StopRequested()) return false;
  if (meter_) {
    if (item.empty()) {
      meter_->Finish();
    } else {
      meter_->Update(done, ForTerminal(item));
    }
  }
  return true;
}

VolumeAnswer TerminalReporter::AskForVolume(const std::string& path) {
  if (!interactive_) return VolumeAnswer::kGiveUp;
  if (meter_) meter_->Finish();
  std::string answer;
  const std::string question = "qarc: cannot open volume " + ForTerminal(path) +
                               "\nInsert the medium that holds it and press Enter to retry, "
                               "or type q and Enter to stop: ";
  const bool answered = console::Ask(question, answer);
  // q, or Ctrl-C while waiting, is the user's stop; the end of input is only no answer.
  if (console::StopRequested() || (answered && (answer == "q" || answer == "Q")))
    return VolumeAnswer::kStop;
  return answered ? VolumeAnswer::kRetry : VolumeAnswer::kGiveUp;
}

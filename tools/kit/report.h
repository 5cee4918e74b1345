// How the kit tells its front end what happened, without printing: a problem is a value
// (what it concerns, what happened, how serious), returned or handed to a Reporter. The
// front end words, escapes and prints it once and turns the severity into its exit code;
// long work also reports its progress and may ask for a volume through the same object.
#pragma once

#include <cstdint>
#include <string>

// Ordered by weight: a run keeps the most serious one it met.
enum class Severity {
  kWarning,   // something was left out or kept, the rest is complete
  kError,     // damaged data, a missing volume, a file that cannot be read or written
  kNoMemory,  // the work ran out of memory
  kStopped,   // the user stopped the work (Ctrl-C, or "stop" at a question)
};

// The most serious severity met so far, if any: what a piece of work hands back about
// its outcome (an entry that failed, a stop at a question) besides the problems it
// reported, so that the front end can weigh both together.
class WorstSeverity {
 public:
  void Note(Severity severity) {
    if (!any_ || severity > worst_) worst_ = severity;
    any_ = true;
  }
  void Note(const WorstSeverity& other) {
    if (other.any_) Note(other.worst_);
  }
  bool Any() const { return any_; }
  // Meaningful only when Any().
  Severity Value() const { return worst_; }
  // True when something at least as serious as severity was met.
  bool AtLeast(Severity severity) const { return any_ && worst_ >= severity; }

 private:
  bool any_ = false;
  Severity worst_ = Severity::kWarning;
};

struct Problem {
  // What the problem is about as the user knows it: a path as given, an entry's name in
  // the system's characters, an option; empty for the run as a whole. Raw text: the
  // front end escapes it for its medium.
  std::string subject;
  std::string text;  // what happened, without the subject
  Severity severity = Severity::kError;
  // The output's reader went away (a pipe closed by `head`, a pager quit): the run still
  // failed, but the user ended it on purpose, so a front end may leave it unsaid.
  bool readerGone = false;
};

// The answer to a volume that cannot be opened.
enum class VolumeAnswer {
  kRetry,   // look at the same path again (a medium was put in)
  kGiveUp,  // no answer: the volume is missing
  kStop,    // the user stops the whole run
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  // Called once for each problem, as it is met.
  virtual void Report(const Problem& problem) = 0;
  // done of total bytes of the work, now on item (an entry's or file's name, empty when
  // the work is between items). False asks the work to stop as soon as it safely can.
  virtual bool Progress(uint64_t done, uint64_t total, const std::string& item) = 0;
  // The volume at path (the system's form) cannot be opened.
  virtual VolumeAnswer AskForVolume(const std::string& path) = 0;
};

// A reporter that keeps the most serious severity it was given and says nothing: for
// callers that only want to know how the work went, and for tests.
class QuietReporter : public Reporter {
 public:
  void Report(const Problem& problem) override {
    if (!hadProblem_ || problem.severity > worst_) worst_ = problem.severity;
    hadProblem_ = true;
    last_ = problem;
  }
  bool Progress(uint64_t, uint64_t, const std::string&) override { return true; }
  VolumeAnswer AskForVolume(const std::string&) override { return VolumeAnswer::kGiveUp; }

  bool HadProblem() const { return hadProblem_; }
  Severity Worst() const { return worst_; }
  const Problem& Last() const { return last_; }

 private:
  bool hadProblem_ = false;
  Severity worst_ = Severity::kWarning;
  Problem last_;
};

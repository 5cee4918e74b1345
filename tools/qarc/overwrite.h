// What extraction does with an output file that already exists: the policy from the
// command line, the user's answers on a terminal, and the rule that a run without a
// terminal never asks and never replaces unless told to.
#pragma once

#include <functional>
#include <string>

enum class OverwritePolicy {
  kAsk,     // no option: ask on a terminal, else keep the existing file
  kAlways,  // -o, and -y (yes to every question)
  kNever,   // -n
};

enum class OverwriteAction { kReplace, kKeep, kStop };

// Asks about one path and returns the answer's first character: 'y' yes, 'n' no,
// 'A' all, 'N' none, 'q' quit; 0 when no answer came (end of input, Ctrl-C).
using OverwriteQuestion = std::function<char(const std::string& path)>;

class OverwriteDecider {
 public:
  OverwriteDecider(OverwritePolicy policy, bool interactive, OverwriteQuestion ask);
  // The action for an existing file at path. "All" and "None" answers become the policy
  // for the rest of the run. Unknown answers ask again.
  OverwriteAction Decide(const std::string& path);

 private:
  OverwritePolicy policy_;
  bool interactive_;
  OverwriteQuestion ask_;
};

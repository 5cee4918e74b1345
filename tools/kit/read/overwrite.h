// What extraction does with an output file that already exists: the policy the user
// chose, the user's answers where someone can be asked (the front end asks), and the
// rule that a run with no one to ask never asks and never replaces unless told to.
#pragma once

#include <functional>
#include <string>

enum class OverwritePolicy {
  kAsk,     // no choice made: ask where someone can answer, else keep the existing file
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

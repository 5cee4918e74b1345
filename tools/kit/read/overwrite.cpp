// The overwrite decision: a fixed policy answers at once; otherwise the user is asked
// when there is a terminal, and a script's run keeps the existing file (a warning).
#include "tools/kit/read/overwrite.h"

#include <utility>

OverwriteDecider::OverwriteDecider(OverwritePolicy policy, bool interactive,
                                   OverwriteQuestion ask)
    : policy_(policy), interactive_(interactive), ask_(std::move(ask)) {}

OverwriteAction OverwriteDecider::Decide(const std::string& path) {
  if (policy_ == OverwritePolicy::kAlways) return OverwriteAction::kReplace;
  if (policy_ == OverwritePolicy::kNever || !interactive_) return OverwriteAction::kKeep;
  for (;;) {
    switch (ask_(path)) {
      case 'y': return OverwriteAction::kReplace;
      case 'n': return OverwriteAction::kKeep;
      case 'A':
        policy_ = OverwritePolicy::kAlways;
        return OverwriteAction::kReplace;
      case 'N':
        policy_ = OverwritePolicy::kNever;
        return OverwriteAction::kKeep;
      case 'q':
      case 0:  // no answer can come: do not guess, stop
        return OverwriteAction::kStop;
      default:
        break;
    }
  }
}

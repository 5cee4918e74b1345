// The wildcard match of entry names: an iterative match with one remembered '*' (the
// last one seen), which is enough for '*' and '?' and never backtracks further.
#include "tools/qarc/pattern.h"

#include <utility>

namespace {

char Fold(char c) {
  if (c == '/') return '\\';
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool MatchPattern(const std::string& pattern, const char* name) {
  size_t p = 0, n = 0;
  size_t starAt = std::string::npos, resumeAt = 0;
  while (name[n] != '\0') {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string::npos) {
      // Let the last '*' swallow one more character and try again after it.
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

EntrySelection::EntrySelection(std::vector<std::string> includes,
                               std::vector<std::string> excludes)
    : includes_(std::move(includes)),
      excludes_(std::move(excludes)),
      matched_(includes_.size(), false) {}

bool EntrySelection::Selects(const char* name) {
  bool included = includes_.empty();
  for (size_t i = 0; i < includes_.size(); ++i) {
    if (MatchPattern(includes_[i], name)) {
      matched_[i] = true;
      included = true;
    }
  }
  if (!included) return false;
  for (const std::string& exclude : excludes_)
    if (MatchPattern(exclude, name)) return false;
  return true;
}

std::vector<std::string> EntrySelection::Unmatched() const {
  std::vector<std::string> unmatched;
  for (size_t i = 0; i < includes_.size(); ++i)
    if (!matched_[i]) unmatched.push_back(includes_[i]);
  return unmatched;
}

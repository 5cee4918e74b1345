// The wildcard match of entry names: an iterative match with one remembered '*' (the
// last one seen), which is enough for '*' and '?' and never backtracks further.
#include "tools/kit/read/pattern.h"

#include <cstring>
#include <utility>

namespace {

char Fold(char c, CodePage page) {
  if (c == '/') return '\\';
  return UpperInPage(c, page);
}

}  // namespace

bool MatchPattern(const std::string& pattern, const char* name, CodePage page) {
  size_t p = 0, n = 0;
  size_t starAt = std::string::npos, resumeAt = 0;
  while (name[n] != '\0') {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || Fold(pattern[p], page) == Fold(name[n], page))) {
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

bool MatchPatternOrFolder(const std::string& pattern, const char* name, CodePage page) {
  if (MatchPattern(pattern, name, page)) return true;
  // Each folder on the way: the name up to one of its separators.
  std::string folder;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '\\' && MatchPattern(pattern, folder.c_str(), page)) return true;
    folder += *p;
  }
  return false;
}

std::vector<EntrySelection::Pattern> EntrySelection::Convert(const std::vector<std::string>& typed,
                                                             CodePage page) {
  std::vector<Pattern> patterns;
  for (const std::string& text : typed) {
    Pattern pattern{text, "", false};
    pattern.usable = TextFromSystem(text, page, pattern.inPage);
    // A trailing separator names the folder itself.
    while (pattern.inPage.size() > 1 &&
           (pattern.inPage.back() == '/' || pattern.inPage.back() == '\\'))
      pattern.inPage.pop_back();
    patterns.push_back(std::move(pattern));
  }
  return patterns;
}

EntrySelection::EntrySelection(std::vector<std::string> includes,
                               std::vector<std::string> excludes, CodePage page)
    : page_(page),
      includes_(Convert(includes, page)),
      excludes_(Convert(excludes, page)),
      matched_(includes_.size(), false),
      excludeMatched_(excludes_.size(), false) {}

bool EntrySelection::Matches(const Pattern& pattern, const char* name) const {
  return pattern.usable && MatchPatternOrFolder(pattern.inPage, name, page_);
}

bool EntrySelection::Selects(const char* name) {
  ++offered_;
  const bool chosen = SelectsUncounted(name);
  if (chosen) ++chosen_;
  return chosen;
}

bool EntrySelection::SelectsUncounted(const char* name) {
  bool included = includes_.empty();
  for (size_t i = 0; i < includes_.size(); ++i) {
    if (Matches(includes_[i], name)) {
      matched_[i] = true;
      included = true;
    }
  }
  // Every exclude is tried, so that one that matches only entries the includes left out
  // is not taken for a pattern that matches nothing (a typing error).
  bool excluded = false;
  for (size_t i = 0; i < excludes_.size(); ++i) {
    if (Matches(excludes_[i], name)) {
      excludeMatched_[i] = true;
      excluded = true;
    }
  }
  return included && !excluded;
}

namespace {

std::vector<std::string> TypedWhereFalse(const std::vector<std::string>& typed, const std::vector<bool>& matched) {
  std::vector<std::string> unmatched;
  for (size_t i = 0; i < typed.size(); ++i)
    if (!matched[i]) unmatched.push_back(typed[i]);
  return unmatched;
}

}  // namespace

std::vector<std::string> EntrySelection::Unmatched() const {
  std::vector<std::string> typed;
  for (const Pattern& pattern : includes_) typed.push_back(pattern.typed);
  return TypedWhereFalse(typed, matched_);
}

std::vector<std::string> EntrySelection::UnmatchedExcludes() const {
  std::vector<std::string> typed;
  for (const Pattern& pattern : excludes_) typed.push_back(pattern.typed);
  return TypedWhereFalse(typed, excludeMatched_);
}

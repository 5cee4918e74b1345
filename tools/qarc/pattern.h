// Which entries a command works on: name patterns to include (every entry when none is
// given) and patterns to exclude (-x). A pattern is matched against the whole stored
// name, '/' standing for '\', without regard to ASCII case, as Windows compares names:
// '*' matches any run of characters ('\' included), '?' exactly one.
#pragma once

#include <string>
#include <vector>

bool MatchPattern(const std::string& pattern, const char* storedName);

class EntrySelection {
 public:
  EntrySelection(std::vector<std::string> includes, std::vector<std::string> excludes);
  // True when name matches an include pattern (or none is given) and no exclude pattern.
  // Records which include patterns have matched.
  bool Selects(const char* name);
  // The include patterns that matched no entry so far.
  std::vector<std::string> Unmatched() const;

 private:
  std::vector<std::string> includes_;
  std::vector<std::string> excludes_;
  std::vector<bool> matched_;
};

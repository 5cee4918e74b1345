// Which entries a command works on: name patterns to include (every entry when none is
// given) and patterns to exclude. A pattern is matched against the whole stored
// name, '/' standing for '\', without regard to case as Windows compares names (letters
// beyond ASCII folded in the archive's code page): '*' matches any run of characters
// ('\' included), '?' exactly one. A pattern that matches a folder takes everything in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kit/codepage.h"

// pattern and storedName are both in page.
bool MatchPattern(const std::string& pattern, const char* storedName,
                  CodePage page = CodePage::k1252);
// True when pattern matches storedName or one of the folders it lies in.
bool MatchPatternOrFolder(const std::string& pattern, const char* storedName, CodePage page);

class EntrySelection {
 public:
  // The patterns as the user typed them (the system's text, see TextFromSystem); one that
  // page cannot hold matches nothing.
  EntrySelection(std::vector<std::string> includes, std::vector<std::string> excludes,
                 CodePage page = CodePage::k1252);
  // True when name matches an include pattern (or none is given) and no exclude pattern.
  // Records which patterns have matched: an exclude pattern counts when it matches name,
  // chosen by the includes or not.
  bool Selects(const char* name);
  // The include patterns that matched no entry so far, as the user typed them.
  std::vector<std::string> Unmatched() const;
  // The exclude patterns that matched no entry so far, as the user typed them.
  std::vector<std::string> UnmatchedExcludes() const;
  // The entries of an archive are about to be offered; how many archives were.
  void BeginArchive() { ++archives_; }
  int Archives() const { return archives_; }
  // How many entries were offered to Selects, and how many of them it chose.
  int64_t Offered() const { return offered_; }
  int64_t Chosen() const { return chosen_; }

 private:
  struct Pattern {
    std::string typed;
    std::string inPage;
    bool usable;  // page holds every character of it
  };
  static std::vector<Pattern> Convert(const std::vector<std::string>& typed, CodePage page);
  bool Matches(const Pattern& pattern, const char* name) const;
  bool SelectsUncounted(const char* name);

  CodePage page_;
  std::vector<Pattern> includes_;
  std::vector<Pattern> excludes_;
  std::vector<bool> matched_;
  std::vector<bool> excludeMatched_;
  int archives_ = 0;
  int64_t offered_ = 0;
  int64_t chosen_ = 0;
};

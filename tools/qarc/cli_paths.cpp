// Path conversions between the command line and the core (which takes '\' separators on
// every system), and the name match with which qarc x picks entries.
#include "tools/qarc/cli_paths.h"

namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ToCorePath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string ForDisplay(std::string path) {
#ifndef _WIN32
  for (char& c : path)
    if (c == '\\') c = '/';
#endif
  return path;
}

bool SameEntryName(const std::string& userName, const char* storedName) {
  const std::string name = ToCorePath(userName);
  size_t i = 0;
  for (; i < name.size() && storedName[i] != '\0'; ++i)
    if (FoldAscii(name[i]) != FoldAscii(storedName[i])) return false;
  return i == name.size() && storedName[i] == '\0';
}

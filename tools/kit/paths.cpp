// Path conversions between the command line, the core (which takes '\' separators on
// every system) and the file system, and the output path of an extracted entry.
#include "tools/kit/paths.h"

#include <cstdio>

#include "archive/output_files.h"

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

std::string ForTerminal(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  char escape[8];
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
      continue;
    }
#ifndef _WIN32
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080..U+009F
      std::snprintf(escape, sizeof escape, "\\u%04x", next);
      out += escape;
      ++i;
      continue;
    }
#endif
    out += text[i];
  }
  return out;
}

bool EntryOutputPath(const std::string& destDir, const char* storedName, bool flat,
                     CodePage page, std::string& path) {
  std::string name = storedName;
  if (flat) {
    const size_t cut = name.find_last_of("\\/");
    if (cut != std::string::npos) name.erase(0, cut + 1);
  }
  // The core's check, against an empty directory: the name alone must stay inside.
  char checked[kOutputPathSize];
  if (name.empty() || !OutputPath("", name.c_str(), 1, checked)) return false;
  const std::string relative = ForDisplay(NameForSystem(checked, page));
  if (destDir.empty()) {
    path = relative;
  } else {
    const char last = destDir.back();
    const bool hasSeparator = last == '/' || last == '\\';
    path = destDir + (hasSeparator ? "" : ForDisplay("\\")) + relative;
  }
  return true;
}

// The digest list's lines, written and read in sha256sum's form.
#include "tools/kit/digest_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// sha256sum escapes a name that holds a '\' or a line break and marks its line with a
// leading '\'.
bool NeedsEscape(const std::string& name) { return name.find_first_of("\\\n\r") != std::string::npos; }

std::string Escaped(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// The name of an escaped line; false for an escape sha256sum does not write.
bool Unescaped(const std::string& text, std::string& name) {
  name.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      name += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': name += '\\'; break;
      case 'n': name += '\n'; break;
      case 'r': name += '\r'; break;
      default: return false;
    }
  }
  return true;
}

// One line: [\]DIGEST, a blank, a blank or '*' (sha256sum's text and binary marks), the
// name. False when the line is not of that form.
bool ParseLine(const std::string& line, std::string& name, Sha256Digest& digest) {
  const bool escaped = !line.empty() && line[0] == '\\';
  const size_t at = escaped ? 1 : 0;
  constexpr size_t kHexDigits = 64;
  if (line.size() < at + kHexDigits + 3) return false;
  if (!DigestFromHex(line.substr(at, kHexDigits), digest)) return false;
  const char blank = line[at + kHexDigits], mark = line[at + kHexDigits + 1];
  if (blank != ' ' || (mark != ' ' && mark != '*')) return false;
  const std::string rest = line.substr(at + kHexDigits + 2);
  if (!escaped) {
    name = rest;
    return true;
  }
  return Unescaped(rest, name);
}

}  // namespace

std::string ListedName(const char* storedName, CodePage page) {
  std::string name = ToUtf8(storedName, std::char_traits<char>::length(storedName), page);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string DigestLine(const Sha256Digest& digest, const std::string& listedName) {
  // Built by appending: GCC 12 takes "\\" + a temporary string for an overlapping copy in
  // the 32-bit Windows build (-Wrestrict).
  const bool escape = NeedsEscape(listedName);
  std::string line = escape ? "\\" : "";
  line += DigestHex(digest);
  line += "  ";
  line += escape ? Escaped(listedName) : listedName;
  line += '\n';
  return line;
}

DigestList ParseDigestList(const std::string& text) {
  DigestList list;
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::string name;
    Sha256Digest digest;
    if (!ParseLine(line, name, digest) || name.empty()) {
      list.faults.push_back("line " + std::to_string(number) + ": not a SHA-256 line");
    } else if (!list.digests.emplace(name, digest).second) {
      list.faults.push_back("line " + std::to_string(number) + ": names " + name + " a second time");
    }
  }
  return list;
}

const char* DigestListSuffixOnDisk(const std::string& displayPath) {
  std::error_code code;
  const auto there = [&](const char* suffix) {
    return std::filesystem::exists(std::filesystem::symlink_status(displayPath + suffix, code));
  };
  return !there(kDigestListSuffix) && there(kDigestListSuffixUpper) ? kDigestListSuffixUpper : kDigestListSuffix;
}

bool DigestOfFile(const std::string& path, Sha256Digest& digest) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) return false;
  Sha256 sha;
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    sha.Update(buffer.data(), static_cast<size_t>(in.gcount()));
  }
  return in.eof() && sha.Finish(digest);
}

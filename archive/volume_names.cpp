// The path functions of the volume chain. Both step by whole characters of the ANSI code
// page, so that the second byte of a double-byte character is never taken for a '\', ':'
// or '.'.
#include "archive/volume_names.h"

#include <cstring>

#include "platform/platform.h"

const char* FileNamePart(const char* path) {
  const char* part = path;
  for (const char* p = path; *p != '\0' && *p != ' '; p = platform::NextChar(p))
    if (*p == '\\' || *p == ':') part = p + 1;
  return part;
}

// The first '.' is looked for in the last component only. A plain walk from
// FileNamePart would, for a path like "D:\Setup v1.2\Disk 1\install.q" (whose file-name
// part starts before the space), stop at the directory's dot and name the next volume
// "D:\Setup v1.002". The last component is the same in every ordinary path, so names
// like install.q -> install.002 are unchanged.
const char* ExtensionPart(const char* path) {
  const char* extension = nullptr;
  const char* p = FileNamePart(path);
  for (; *p != '\0'; p = platform::NextChar(p)) {
    if (*p == '\\' || *p == ':') {
      extension = nullptr;
    } else if (*p == '.' && extension == nullptr) {
      extension = p + 1;
    }
  }
  return extension ? extension : p;
}

bool FollowerName(const char* path, int32_t number, char* out, size_t room) {
  if (number < 1) return false;
  char digits[10];  // at least three, as "%.3d" gives them; 10 hold any int32_t
  int count = 0;
  char reversed[10];
  for (uint32_t n = static_cast<uint32_t>(number); n != 0 || count < 3; n /= 10)
    reversed[count++] = static_cast<char>('0' + n % 10);
  for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];

  size_t at = static_cast<size_t>(ExtensionPart(path) - path);
  const bool needsDot = path[at] == '\0';
  const size_t end = at + (needsDot ? 1 : 0) + static_cast<size_t>(count);
  if (end >= room) return false;
  if (out != path) std::memmove(out, path, at);
  if (needsDot) out[at++] = '.';
  std::memcpy(out + at, digits, static_cast<size_t>(count));
  out[end] = '\0';
  return true;
}

int32_t FollowerNumber(const char* first, const char* name) {
  constexpr size_t kRoom = 512 + 12;  // a name below 512 bytes and the longest number part
  const size_t length = std::strlen(name);
  if (length >= 512 || std::strlen(first) >= 512) return 0;
  // The number: the digits that end name, three at least, as "%.3d" writes them.
  size_t digits = 0;
  while (digits < length && name[length - 1 - digits] >= '0' && name[length - 1 - digits] <= '9')
    ++digits;
  if (digits < 3 || digits > 9) return 0;
  int32_t number = 0;
  for (size_t i = length - digits; i < length; ++i) number = number * 10 + (name[i] - '0');
  if (number < 2) return 0;
  // From the second volume on, each name's extension starts at the same place, so the
  // second volume's name gives every later one in a single step.
  char expected[kRoom];
  if (!FollowerName(first, 2, expected, sizeof expected)) return 0;
  if (number > 2 && !FollowerName(expected, number, expected, sizeof expected)) return 0;
  return std::strcmp(expected, name) == 0 ? number : 0;
}

// The path functions of the volume chain. Both step by whole characters of the ANSI code
// page, so that the second byte of a double-byte character is never taken for a '\', ':'
// or '.'.
#include "archive/volume_names.h"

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

// Output files of the reader: forms the path of an extracted entry, makes the directories
// on it and creates the file that the entry decoder writes into; afterwards stamps and
// closes the file, or removes it when the entry failed. Every scan over a path steps by
// whole characters, so the second byte of a double-byte character is never a separator.
#include "archive/output_files.h"

#include <cstdio>
#include <cstring>

#include "archive/volume_names.h"

namespace {

// Shared by the two OpenFile calls of CreateOutputFile: the second call (OF_REOPEN) takes
// its path from the record that the first (OF_PARSE) filled. Nothing in either matters
// once CreateOutputFile has returned.
platform::OpenFileRecord gRecord;
// First the directory part of the parsed path, then its ANSI form. Both come from
// gRecord.pathName, at most kMaxParsedPath bytes, so 512 bytes leave room to spare.
char gScratch[kOutputPathSize];

constexpr char kMessageFormat[] = "File name '%s', error code = %u";
// The longest text: the format without its two conversions, a path of 511 bytes, ten
// digits (the widest unsigned 32-bit number) and the NUL. So the path is never cut.
constexpr int kMessageSize = static_cast<int>(sizeof kMessageFormat) - 5 + kOutputPathSize + 10;

// The platform's character steps over a writable text.
char* Next(char* p) { return const_cast<char*>(platform::NextChar(p)); }
char* Prev(char* start, char* p) { return const_cast<char*>(platform::PrevChar(start, p)); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// True for a component that the system's path parsing may turn into a step up: "..",
// and, since trailing dots and spaces of a component are dropped, anything made of dots
// and spaces only that holds two dots or more. A single "." stays where it is.
bool ClimbsUp(const char* begin, const char* end) {
  int dots = 0;
  for (const char* p = begin; p < end; ++p) {
    if (*p == '.') {
      ++dots;
    } else if (*p != ' ') {
      return false;
    }
  }
  return dots >= 2;
}

#ifdef _WIN32
// The system takes these names as devices or trims them (see IsReservedWindowsName); a
// stored name holding one would write elsewhere than the path says.
constexpr bool kRefuseReservedNames = true;
#else
constexpr bool kRefuseReservedNames = false;
#endif

// True when name, appended to a directory, names something inside that directory: no
// leading separator (root of the drive, or a UNC name), no ':' (a drive, or a stream of
// the directory itself), and no component that climbs up. Both '\' and '/' separate
// components, as they do for the system's path parsing.
bool StaysInside(const char* name) {
  if (IsSeparator(*name)) return false;
  const char* component = name;
  for (const char* p = name;; p = platform::NextChar(p)) {
    if (*p == ':') return false;
    if (*p == '\0' || IsSeparator(*p)) {
      if (ClimbsUp(component, p)) return false;
      // A lone "." names the folder it stands in: harmless, and not a trimmed name.
      const bool dot = p - component == 1 && *component == '.';
      if (kRefuseReservedNames && !dot && IsReservedWindowsName(component, p)) return false;
      if (*p == '\0') return true;
      component = p + 1;
    }
  }
}

// Compares the ASCII letters of [begin, end) with upper, ignoring case.
bool EqualsUpper(const char* begin, const char* end, const char* upper) {
  for (; begin < end && *upper != '\0'; ++begin, ++upper) {
    const char c = (*begin >= 'a' && *begin <= 'z') ? static_cast<char>(*begin - 'a' + 'A') : *begin;
    if (c != *upper) return false;
  }
  return begin == end && *upper == '\0';
}

const char* NamePart(const char* storedName, int32_t useStoredPaths, bool hasDir) {
  if (!useStoredPaths) return FileNamePart(storedName);
  return (hasDir && storedName[0] == '\\') ? storedName + 1 : storedName;
}

void ShowCreateFailure(const char* caption, const char* path) {
  char text[kMessageSize];
  std::snprintf(text, sizeof text, kMessageFormat, path,
                static_cast<unsigned>(gRecord.errorCode));
  platform::ShowMessageBox(text, caption);
}

}  // namespace

bool IsReservedWindowsName(const char* begin, const char* end) {
  if (begin == end) return false;
  const char last = *(end - 1);
  if (last == '.' || last == ' ') return true;
  // The device name is what comes before the first '.', blanks after it not counted.
  const char* stem = begin;
  while (stem < end && *stem != '.') ++stem;
  while (stem > begin && *(stem - 1) == ' ') --stem;
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* device : kDevices)
    if (EqualsUpper(begin, stem, device)) return true;
  if (stem - begin == 4 && stem[-1] >= '1' && stem[-1] <= '9')
    return EqualsUpper(begin, stem - 1, "COM") || EqualsUpper(begin, stem - 1, "LPT");
  return false;
}

bool OutputPath(const char* destDir, const char* storedName, int32_t useStoredPaths,
                char* path) {
  path[0] = '\0';
  if (destDir == nullptr || storedName == nullptr) return false;
  const bool hasDir = destDir[0] != '\0';
  const char* name = NamePart(storedName, useStoredPaths, hasDir);
  if (!StaysInside(name)) return false;

  const size_t dirLength = std::strlen(destDir);
  const size_t nameLength = std::strlen(name);
  const bool addSeparator = hasDir && *platform::PrevChar(destDir, destDir + dirLength) != '\\';
  const size_t total = dirLength + (addSeparator ? 1 : 0) + nameLength;
  if (total >= static_cast<size_t>(kOutputPathSize)) return false;

  char* out = path;
  std::memcpy(out, destDir, dirLength);
  out += dirLength;
  if (addSeparator) *out++ = '\\';
  std::memcpy(out, name, nameLength + 1);
  return true;
}

platform::FileHandle CreateOutputFile(const char* path) {
  if (platform::ParsePath(path, gRecord) == platform::kFileError) {
    ShowCreateFailure("OF_PARSE failed", path);
    return platform::kFileError;
  }
  // The record's text is at most OFS_MAXPATHNAME bytes; make sure it ends inside them.
  gRecord.pathName[platform::kMaxParsedPath - 1] = '\0';

  // A directory that cannot be made shows itself when the file cannot be created.
  DirectoryPart(gScratch, gRecord.pathName);
  if (gScratch[0] != '\0') MakeDirectoryPath(gScratch);

  platform::OemToAnsiText(gRecord.pathName, gScratch);
  const platform::FileHandle file = platform::CreateParsedFile(gScratch, gRecord);
  if (file == platform::kFileError) ShowCreateFailure("OpenFile failed", gScratch);
  return file;
}

void FinishOutputFile(platform::FileHandle file, uint16_t dosDate, uint16_t dosTime) {
  platform::StampFileTimes(file, dosDate, dosTime);
  platform::CloseFile(file);
}

void RemoveOutputFile(const char* path) { platform::RemoveFile(path); }

char* DirectoryPart(char* destination, const char* path) {
  std::memmove(destination, path, std::strlen(path) + 1);
  const size_t length = std::strlen(destination);
  if (length < 2) {
    destination[0] = '\0';
    return destination;
  }
  // Walk back from the last character; everything after q has already been cut off.
  char* q = Prev(destination, destination + length);
  for (;;) {
    if (*q == ':') return destination;
    if (*q == '\\') {
      // A drive root such as "C:\" keeps its '\'.
      if (q > destination && *Prev(destination, q) == ':') return destination;
      *q = '\0';
      return destination;
    }
    *q = '\0';
    q = Prev(destination, q);
    if (q == destination) {
      destination[0] = '\0';
      return destination;
    }
  }
}

int32_t MakeDirectory(const char* path) {
  switch (platform::MakeDir(path)) {
    case platform::MakeDirResult::kCreated:
      return 1;
    case platform::MakeDirResult::kAccessDenied: {
      // Creating a drive root or a directory on a read-only share is refused as access
      // denied even though the directory is there.
      const uint32_t attributes = platform::FileAttributes(path);
      return attributes != platform::kInvalidAttributes &&
                     (attributes & platform::kAttributeDirectory) != 0
                 ? 1
                 : 0;
    }
    default:
      return 0;
  }
}

int32_t MakeDirectoryPath(char* path) {
  if (MakeDirectory(path)) return 1;
  char* p = Next(path);
  if (*p == ':') {
    if (*Next(p) == '\0') return 1;  // a bare drive such as "X:"
    p = Next(Next(p));
  }
  // Each pass creates the prefix that ends just before the next '\' (the shortest first);
  // the last pass creates the whole path.
  for (;;) {
    while (*p != '\0' && *p != '\\') p = Next(p);
    const bool lastPass = *p == '\0';
    *p = '\0';
    MakeDirectory(path);
    if (lastPass) break;
    *p = '\\';
    ++p;
  }
  return MakeDirectory(path);
}

// Small file-system services every front end needs: a whole file read into memory (only a
// regular file, and only up to a limit), a temporary folder that goes away with its owner,
// the process's number for unique names, and names compared as Windows compares the ASCII
// letters of file names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What is at path when it is not a regular file, as a problem's text ("is a folder, not a
// file", "is a device, not a file", "does not exist", ...); "" for a regular file (or a
// link to one). A file option of any command is answered with this before it is read.
std::string NotARegularFile(const std::filesystem::path& path);
// The same for a folder option: "" for a folder (or a link to one), else "no such
// folder", "is a file, not a folder", "is a device, not a folder", ...
std::string NotAFolder(const std::filesystem::path& path);

// The bytes of the regular file at path, at most limit of them: the one way the kit reads
// a file the user named as a whole. "" or why not (NotARegularFile's words, "larger than
// N bytes", "cannot read: REASON"); bytes is then empty. A folder, a device, a FIFO or a
// file that grows without end is refused or cut off at limit + 1 bytes read, never read
// on without bound.
std::string ReadRegularFile(const std::filesystem::path& path, uint64_t limit, std::vector<uint8_t>& bytes);

// The bytes of the file at path (ReadRegularFile up to the format's largest entry, 2 GB);
// false when it is not a regular file or cannot be read to the end.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes);

// words, with the system's reason when the failed call left one (error is errno as it
// was then, 0 for none): "cannot write: No space left on device", or just words.
std::string WithReason(const std::string& words, int error);

// This process's number, for names no other run of the program takes at the same time.
unsigned long ProcessNumber();

// A new, empty folder, removed with everything in it when this object goes unless kept,
// and by an exit at once (a second Ctrl-C) as well.
// Its name is prefix + the process number + a counter (+ suffix), inside parent, or in the
// system's folder for temporary files when parent is empty.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& prefix, const std::filesystem::path& parent = {},
                           const std::string& suffix = "");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // False when no folder could be made; Problem() then says why.
  bool Made() const { return made_; }
  const std::string& Problem() const { return problem_; }
  const std::filesystem::path& Path() const { return path_; }
  // The folder stays (it has been renamed into place, or handed on).
  void Keep();

 private:
  std::filesystem::path path_;
  std::string problem_;
  bool made_ = false;
  bool keep_ = false;
  int32_t leftover_ = -1;  // its note for an exit at once (platform/leftovers.h)
};

// c as Windows compares the ASCII letters of names: a-z folded to A-Z, every other byte
// unchanged. (Letters of a code page fold through UpperInPage in codepage.h.)
inline char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string FoldedAscii(std::string text);
// name and other equal without regard to the case of A-Z, as setup.exe compares them.
bool SameNameIgnoringCase(const std::string& name, const std::string& other);

// The first bytes of the file at path carry the archive signature (HasSignature), or a
// header the reader opens (IsReadableHeader); false for a file too short or unreadable.
bool FileHasArchiveSignature(const std::filesystem::path& path);
bool FileBeginsReadableArchive(const std::filesystem::path& path);
// The first two bytes of the regular file at path as a little-endian number, as a
// follower volume begins with its own volume number; -1 when it holds fewer, cannot be
// read or is no regular file (a pipe would block).
int32_t FileLeadNumber(const std::filesystem::path& path);

// The file-system helpers of the kit, on the standard library alone so that the Win32
// build of the tools shares them.
#include "tools/kit/files.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "archive/archive_format.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

unsigned long ProcessNumber() {
#ifdef _WIN32
  return static_cast<unsigned long>(_getpid());
#else
  return static_cast<unsigned long>(getpid());
#endif
}

TemporaryFolder::TemporaryFolder(const std::string& prefix, const fs::path& parent,
                                 const std::string& suffix) {
  std::error_code code;
  fs::path base = parent;
  if (base.empty()) base = fs::temp_directory_path(code);
  if (code) {
    problem_ = "no folder for temporary files: " + code.message();
    return;
  }
  // create_directory reports false for a name that exists: a folder a killed run left, or
  // another run's; the counter then tries the next name.
  for (unsigned counter = 0; counter < 1000; ++counter) {
    const fs::path candidate =
        base / (prefix + std::to_string(ProcessNumber()) + "-" + std::to_string(counter) + suffix);
    if (fs::create_directory(candidate, code)) {
      path_ = candidate;
      made_ = true;
      return;
    }
    if (code) {
      problem_ = "cannot create " + candidate.string() + ": " + code.message();
      return;
    }
  }
  problem_ = "no free name for a temporary folder in " + base.string();
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code code;
  if (made_ && !keep_) fs::remove_all(path_, code);
}

std::string FoldedAscii(std::string text) {
  for (char& c : text) c = FoldAscii(c);
  return text;
}

bool SameNameIgnoringCase(const std::string& name, const std::string& other) {
  if (name.size() != other.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (FoldAscii(name[i]) != FoldAscii(other[i])) return false;
  return true;
}

namespace {

// The first count bytes of the file at path; false when it holds fewer.
bool ReadStart(const fs::path& path, uint8_t* bytes, size_t count) {
  std::ifstream in(path, std::ios::binary);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count)));
}

}  // namespace

bool FileHasArchiveSignature(const fs::path& path) {
  uint8_t bytes[2] = {};
  return ReadStart(path, bytes, sizeof bytes) && HasSignature(bytes);
}

bool FileBeginsReadableArchive(const fs::path& path) {
  uint8_t header[kHeaderSize] = {};
  return ReadStart(path, header, sizeof header) && IsReadableHeader(header);
}

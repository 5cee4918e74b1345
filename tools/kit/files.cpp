// The file-system helpers of the kit, on the standard library alone so that the Win32
// build of the tools shares them.
#include "tools/kit/files.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "archive/archive_format.h"
#include "platform/leftovers.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

std::string NotARegularFile(const fs::path& path) {
  std::error_code code;
  const fs::file_status status = fs::status(path, code);
  switch (status.type()) {
    case fs::file_type::regular: return "";
    case fs::file_type::not_found:
      return fs::is_symlink(fs::symlink_status(path, code)) ? "is a link to nothing" : "does not exist";
    case fs::file_type::directory: return "is a folder, not a file";
    case fs::file_type::character:
    case fs::file_type::block: return "is a device, not a file";
    case fs::file_type::fifo: return "is a pipe (FIFO), not a file";
    case fs::file_type::socket: return "is a socket, not a file";
    default: break;
  }
  return code ? "cannot read: " + code.message() : "is not a regular file";
}

std::string NotAFolder(const fs::path& path) {
  std::error_code code;
  const fs::file_status status = fs::status(path, code);
  switch (status.type()) {
    case fs::file_type::directory: return "";
    case fs::file_type::not_found: return "no such folder";
    case fs::file_type::regular: return "is a file, not a folder";
    case fs::file_type::character:
    case fs::file_type::block: return "is a device, not a folder";
    case fs::file_type::fifo: return "is a pipe (FIFO), not a folder";
    default: break;
  }
  return code ? "cannot read: " + code.message() : "is not a folder";
}

std::string ReadRegularFile(const fs::path& path, uint64_t limit, std::vector<uint8_t>& bytes) {
  bytes.clear();
  std::string problem = NotARegularFile(path);
  if (!problem.empty()) return problem;
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read" + (errno ? ": " + std::generic_category().message(errno) : std::string());
  // Read in pieces up to one byte past the limit: what was a file when looked at may have
  // been swapped for something without an end since, and the size found then proves
  // nothing about what is read now. (istream::read keeps the stream's errors as its state;
  // an istreambuf_iterator would let a read error escape as an exception.)
  std::vector<char> piece(1 << 16);
  while (in && bytes.size() <= limit) {
    const uint64_t room = limit + 1 - bytes.size();
    in.read(piece.data(), static_cast<std::streamsize>(std::min<uint64_t>(room, piece.size())));
    bytes.insert(bytes.end(), piece.data(), piece.data() + in.gcount());
  }
  if (in.bad()) problem = "cannot read" + (errno ? ": " + std::generic_category().message(errno) : std::string());
  else if (bytes.size() > limit) problem = "larger than " + std::to_string(limit) + " bytes, the most taken here";
  if (!problem.empty()) bytes.clear();
  return problem;
}

bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>& bytes) {
  // The largest file an archive entry holds (2 GB less one byte): no file the tools
  // compare or copy whole is larger.
  constexpr uint64_t kLargestEntry = 0x7FFFFFFF;
  return ReadRegularFile(path, kLargestEntry, bytes).empty();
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
    // Made and noted in one step for a stop's handler: an exit at once removes it too.
    const platform::StopSignalsHeld held;
    if (fs::create_directory(candidate, code)) {
      path_ = candidate;
      made_ = true;
      leftover_ = platform::NoteLeftover(path_.string().c_str(), platform::LeftoverKind::kTree);
      return;
    }
    if (code) {
      // The folder's own name is this run's invention: the message names the folder the
      // user knows, where it was to go.
      problem_ = "cannot make a temporary folder in " + base.string() + ": " + code.message();
      return;
    }
  }
  problem_ = "no free name for a temporary folder in " + base.string();
}

std::string WithReason(const std::string& words, int error) {
  return error == 0 ? words : words + ": " + std::generic_category().message(error);
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code code;
  if (made_ && !keep_) fs::remove_all(path_, code);
  platform::ForgetLeftover(leftover_);
}

void TemporaryFolder::Keep() {
  keep_ = true;
  platform::ForgetLeftover(leftover_);
  leftover_ = -1;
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

int32_t FileLeadNumber(const fs::path& path) {
  std::error_code code;
  if (!fs::is_regular_file(path, code)) return -1;
  uint8_t lead[2] = {};
  if (!ReadStart(path, lead, sizeof lead)) return -1;
  return lead[0] | lead[1] << 8;
}

// Volume files under temporary names. The temporary file lies in the folder of the place
// it is renamed to, so the rename stays within one file system and replaces the old file
// in one step. Files are created and written through the platform layer (which refuses
// to create over an existing name and whose write faults the tests inject).
#include "archive/writer/volume_files.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "platform/leftovers.h"

namespace {

namespace fs = std::filesystem;

// Links followed before a chain is taken for a loop.
inline constexpr int kMaxLinkHops = 40;
inline constexpr size_t kWriteChunk = 1 << 20;

const char* KindName(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::character: return "a character device";
    case fs::file_type::block: return "a block device";
    case fs::file_type::fifo: return "a pipe";
    case fs::file_type::socket: return "a socket";
    default: return "not a regular file";
  }
}

}  // namespace

std::string VolumeTarget(const std::string& path) {
  fs::path target(path);
  std::error_code code;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    if (!fs::is_symlink(fs::symlink_status(target, code))) break;
    const fs::path link = fs::read_symlink(target, code);
    if (code) break;
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  return target.string();
}

std::string VolumeTargetProblem(const std::string& path) {
  std::error_code code;
  const fs::path target(VolumeTarget(path));
  const fs::file_status status = fs::symlink_status(target, code);
  if (status.type() == fs::file_type::not_found) return {};  // created there
  if (status.type() == fs::file_type::symlink) return "a chain of links that does not end";
  if (code) return code.message();
  if (status.type() == fs::file_type::regular) return {};
  std::string reason = KindName(status.type());
  if (target.string() != path) reason += " (" + target.string() + ")";
  return reason + ", not a regular file";
}

VolumeFiles::VolumeFiles(NameOf nameOf, MayReplace mayReplace)
    : nameOf_(std::move(nameOf)), mayReplace_(std::move(mayReplace)) {
  std::random_device random;
  salt_ = random();
}

VolumeFiles::~VolumeFiles() {
  if (!committed_) Discard();
}

bool VolumeFiles::Fail(const std::string& path, const std::string& reason) {
  problem_ = path + ": " + reason;
  return false;
}

std::string VolumeFiles::TemporaryName(const std::string& target) {
  // Short, whatever the length of the final name, so that any name the system takes
  // can be made; the salt keeps two runs in one folder apart.
  const fs::path folder = fs::path(target).parent_path();
  std::error_code code;
  for (;;) {
    char name[40];
    std::snprintf(name, sizeof name, ".qarc%08x.%d.qtmp", static_cast<unsigned>(salt_),
                  static_cast<int>(names_.size()));
    const fs::path candidate = folder / name;
    if (!fs::exists(fs::symlink_status(candidate, code))) return candidate.string();
    ++salt_;
  }
}

bool VolumeFiles::BeginVolume(int32_t number) {
  const std::string name = nameOf_(number);
  const std::string problem = VolumeTargetProblem(name);
  if (!problem.empty()) return Fail(name, problem);
  const std::string target = VolumeTarget(name);
  std::error_code code;
  if (number > 1 && fs::exists(fs::symlink_status(name, code)) &&
      !(mayReplace_ && mayReplace_(number, name))) {
    refusedFollower_ = true;
    return Fail(name, "exists and may belong to another archive");
  }
  const std::string temp = TemporaryName(target);
  {
    // Made and noted in one step for a stop's handler: an exit at once removes it too.
    const platform::StopSignalsHeld held;
    file_ = platform::CreateNewFile(temp.c_str());
    if (file_ == platform::kFileError) return Fail(name, "cannot create a file in its folder");
    leftovers_.push_back(platform::NoteLeftover(temp.c_str(), platform::LeftoverKind::kFile));
  }
  names_.push_back(name);
  targets_.push_back(target);
  temps_.push_back(temp);
  return true;
}

bool VolumeFiles::Write(const uint8_t* data, size_t size) {
  while (size > 0) {
    const auto chunk = static_cast<int32_t>(size < kWriteChunk ? size : kWriteChunk);
    errno = 0;
    if (platform::WriteBytes(file_, data, chunk) != chunk) {
      // The system's reason ("No space left on device") where the write left one.
      const int error = errno;
      return Fail(names_.back(), error == 0 ? std::string("write error")
                                            : "write error: " + std::generic_category().message(error));
    }
    data += chunk;
    size -= static_cast<size_t>(chunk);
  }
  return true;
}

bool VolumeFiles::EndVolume() {
  platform::CloseFile(file_);
  file_ = platform::kFileError;
  return true;
}

bool VolumeFiles::Commit() {
  if (file_ != platform::kFileError) EndVolume();
  for (size_t k = 0; k < temps_.size(); ++k) {
    std::error_code code;
    fs::rename(temps_[k], targets_[k], code);
    if (code) {
      Fail(names_[k], "cannot rename into place: " + code.message());
      for (size_t rest = k; rest < temps_.size(); ++rest) platform::RemoveFile(temps_[rest].c_str());
      ForgetLeftovers();
      committed_ = true;
      return false;
    }
    platform::ForgetLeftover(leftovers_[k]);
    leftovers_[k] = -1;
  }
  committed_ = true;
  return true;
}

void VolumeFiles::Discard() {
  if (file_ != platform::kFileError) EndVolume();
  for (const std::string& temp : temps_) platform::RemoveFile(temp.c_str());
  ForgetLeftovers();
  temps_.clear();
}

void VolumeFiles::ForgetLeftovers() {
  for (const int32_t leftover : leftovers_) platform::ForgetLeftover(leftover);
  leftovers_.clear();
}

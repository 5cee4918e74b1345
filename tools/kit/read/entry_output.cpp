// The temporary-name scheme of extraction. The file goes through the platform layer's
// handles, so the decoder writes it with the same calls as setup.exe, and the tests'
// fault injection (a disk that fills up) reaches it.
#include "tools/kit/read/entry_output.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/leftovers.h"
#include "tools/kit/files.h"
#include "tools/kit/paths.h"

namespace fs = std::filesystem;

namespace {

// The path form the platform layer takes ('\' separators; it turns them back on POSIX).
std::string PlatformPath(const std::string& systemPath) { return ToCorePath(systemPath); }

// At most this many of the folders one extraction makes are noted for an exit at once:
// the table of leftovers is small and shared, and must keep room for the temporary files,
// which matter more (a folder past the count is still removed by a run that ends itself).
constexpr size_t kNotedFoldersMost = 128;

// create_directories, noting in made (when given) each directory this call made, the
// outer ones first: the caller may take back what it made and nothing else.
void MakeDirectories(const fs::path& dir, std::vector<MadeFolder>* made, std::error_code& code) {
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty() && !fs::exists(p, code); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;  // a root that is not there: create_directory says why
  }
  code.clear();
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Made and noted in one step for a stop's handler, which removes it while empty.
    const platform::StopSignalsHeld held;
    if (fs::create_directory(*it, code)) {
      if (!made) continue;
      const bool noted = made->size() < kNotedFoldersMost;
      made->push_back({it->string(), noted ? platform::NoteLeftover(it->string().c_str(),
                                                                    platform::LeftoverKind::kEmptyFolder)
                                           : -1});
    } else if (code) {
      return;
    }
  }
  // Whatever was there already must be a directory (or a link to one), as
  // create_directories demands.
  if (!fs::is_directory(dir, code) && !code) code = std::make_error_code(std::errc::not_a_directory);
}

}  // namespace

bool EntryOutput::Begin(const std::string& finalPath, std::string& error,
                        std::vector<MadeFolder>* madeFolders) {
  Discard();
  const fs::path target(finalPath);
  std::error_code code;
  if (target.has_parent_path()) MakeDirectories(target.parent_path(), madeFolders, code);
  if (code) {
    error = "cannot create directory " + target.parent_path().string() + ": " + code.message();
    return false;
  }
  if (fs::is_directory(target, code)) {
    error = "a directory is in the way";
    return false;
  }
  finalPath_ = finalPath;
  int reason = 0;  // errno of the last creation, for the message
  // A short name of its own for each attempt, whatever the length of the final name
  // (a name near the file system's limit must still fit), in case a stale one from a
  // killed run is there: ".q" PID "-" N ".qtmp", at most 2 + 10 + 1 + 10 + 5 bytes.
  const fs::path dir = target.parent_path();
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 100 && file_ == platform::kFileError; ++attempt) {
    std::string name = ".q";
    name += std::to_string(ProcessNumber());
    name += '-';
    name += std::to_string(serial++);
    name += ".qtmp";
    tempPath_ = (dir / name).string();
    // Made and noted in one step for a stop's handler: an exit at once removes it too.
    const platform::StopSignalsHeld held;
    errno = 0;
    file_ = platform::CreateNewFile(PlatformPath(tempPath_).c_str());
    reason = errno;
    if (file_ != platform::kFileError)
      leftover_ = platform::NoteLeftover(tempPath_.c_str(), platform::LeftoverKind::kFile);
    if (file_ == platform::kFileError && !fs::exists(tempPath_, code)) break;
  }
  if (file_ == platform::kFileError) {
    error = "cannot create output file";
    if (reason != 0) error += ": " + std::generic_category().message(reason);
    return false;
  }
  return true;
}

bool EntryOutput::Commit(DosDateTime time, bool localTime, std::string& error) {
  // The platform stamps the fields as UTC; for local time, convert to the UTC fields of
  // the same instant first.
  DosDateTime stamp = time;
  int64_t seconds = 0;
  if (localTime && FromDosDateTime(time, true, seconds)) ToDosDateTime(seconds, false, stamp);
  platform::StampFileTimes(file_, stamp.date, stamp.time);
  platform::CloseFile(file_);
  file_ = platform::kFileError;
  std::error_code code;
  fs::rename(tempPath_, finalPath_, code);
  platform::ForgetLeftover(leftover_);
  leftover_ = -1;
  if (code) {
    fs::remove(tempPath_, code);
    error = "cannot rename the finished file into place: " + code.message();
    return false;
  }
  return true;
}

bool EntryOutput::Empty() const {
  std::error_code code;
  return file_ == platform::kFileError || fs::file_size(fs::path(tempPath_), code) == 0;
}

uint64_t EntryOutput::Size() const {
  std::error_code code;
  const uintmax_t size = file_ == platform::kFileError ? 0 : fs::file_size(fs::path(tempPath_), code);
  return code ? 0 : static_cast<uint64_t>(size);
}

bool EntryOutput::CutTo(uint64_t bytes, std::string& error) {
  std::error_code code;
  fs::resize_file(fs::path(tempPath_), bytes, code);
  if (code) error = "cannot cut the file to " + std::to_string(bytes) + " bytes: " + code.message();
  return !code;
}

void EntryOutput::Discard() {
  if (file_ == platform::kFileError) return;
  platform::CloseFile(file_);
  file_ = platform::kFileError;
  platform::RemoveFile(PlatformPath(tempPath_).c_str());
  platform::ForgetLeftover(leftover_);
  leftover_ = -1;
}

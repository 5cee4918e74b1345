// Reading the input files for the writer: one open file at a time, read to the size the
// table holds for it.
#include "tools/kit/create/file_source.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

FileState StateOf(const std::string& path) {
  FileState state;
  std::error_code code;
  const fs::path at(path);
  state.size = fs::file_size(at, code);
  if (code) return state;
  const fs::file_time_type modified = fs::last_write_time(at, code);
  if (code) return state;
  state.modifiedNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
#ifndef _WIN32
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return state;
  state.changedNs = static_cast<int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
#endif
  state.known = true;
  return state;
}

bool FileSource::Open(size_t index) {
  index_ = index;
  read_ = 0;
  in_.open(fs::path(files_[index].path), std::ios::binary);
  opened_ = StateOf(files_[index].path);
  return in_.is_open();
}

bool FileSource::SameAsOpened() {
  const FileState now = StateOf(files_[index_].path);
  if (!opened_.known || !now.known) return true;  // nothing to compare: the read itself decides
  if (now.size < files_[index_].size) {
    change_ = "shrank";
    return false;
  }
  // Grown only: told in Close, the bytes read are those of the recorded size.
  if (now.size > opened_.size) return true;
  if (now.size == opened_.size && now.modifiedNs == opened_.modifiedNs && now.changedNs == opened_.changedNs)
    return true;
  change_ = "changed";
  return false;
}

int64_t FileSource::Read(uint8_t* buffer, size_t count) {
  in_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
  const std::streamsize got = in_.gcount();
  if (got == 0 && in_.bad()) return -1;
  // A short read at the end of the file sets failbit as well; the writer asks again and
  // is then answered 0.
  if (got < static_cast<std::streamsize>(count)) in_.clear(in_.rdstate() & ~std::ios::failbit);
  if (in_.bad()) return -1;
  if (got == 0) change_ = "shrank";
  read_ += static_cast<uint64_t>(got);
  // The writer asks no further once the recorded size is read: the file is compared
  // with what it was when opened before its last bytes are taken.
  if (got > 0 && read_ == files_[index_].size && !SameAsOpened()) return kSourceChanged;
  return static_cast<int64_t>(got);
}

void FileSource::Close() {
  // A file read to its recorded size that still has bytes has grown since it was found.
  // (A run that stopped early closes a file it has not read to the end.)
  if (read_ == files_[index_].size && in_.good() &&
      in_.peek() != std::ifstream::traits_type::eof()) {
    reporter_.Report({files_[index_].path, "grew while it was read; stored as it was before",
                      Severity::kWarning});
  }
  in_.close();
  in_.clear();
}

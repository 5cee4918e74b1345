// Reading the input files for the writer: one open file at a time, read to the size the
// table holds for it.
#include "tools/kit/create/file_source.h"

#include <filesystem>

bool FileSource::Open(size_t index) {
  index_ = index;
  read_ = 0;
  in_.open(std::filesystem::path(files_[index].path), std::ios::binary);
  return in_.is_open();
}

int64_t FileSource::Read(uint8_t* buffer, size_t count) {
  in_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
  const std::streamsize got = in_.gcount();
  if (got == 0 && in_.bad()) return -1;
  // A short read at the end of the file sets failbit as well; the writer asks again and
  // is then answered 0.
  if (got < static_cast<std::streamsize>(count)) in_.clear(in_.rdstate() & ~std::ios::failbit);
  if (in_.bad()) return -1;
  read_ += static_cast<uint64_t>(got);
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

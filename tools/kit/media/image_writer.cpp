// The image as a disc build writes it, and taken apart again for the disc's check. The
// files go in as they are on disk, with their times; libarchive's error strings are
// carried as they come.
#include "tools/kit/media/image_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tools/kit/create/inputs.h"
#include "tools/kit/files.h"

namespace fs = std::filesystem;

namespace {

struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

std::string Why(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

std::optional<Problem> AddFile(archive* a, const fs::path& path, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  std::error_code code;
  const uintmax_t size = fs::file_size(path, code);
  if (!in || code) return Problem{path.string(), "cannot read"};
  std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
  archive_entry_set_pathname(entry.get(), name.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
  archive_entry_set_mtime(entry.get(), ModifiedSeconds(path), 0);
  if (archive_write_header(a, entry.get()) != ARCHIVE_OK) return Problem{name, Why(a)};
  std::vector<char> buffer(1 << 16);
  uintmax_t left = size;
  while (left > 0) {
    in.read(buffer.data(), static_cast<std::streamsize>(std::min<uintmax_t>(left, buffer.size())));
    const std::streamsize got = in.gcount();
    if (got <= 0) return Problem{path.string(), "cannot read"};
    if (archive_write_data(a, buffer.data(), static_cast<size_t>(got)) != got) return Problem{name, Why(a)};
    left -= static_cast<uintmax_t>(got);
  }
  return std::nullopt;
}

}  // namespace

bool ParseVolumeLabel(const std::string& text, std::string& label) {
  if (text.empty() || text.size() > 32) return false;
  label.clear();
  for (const char letter : text) {
    const char c = FoldAscii(letter);
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    label += c;
  }
  return true;
}

std::string DefaultVolumeLabel(const std::string& disc) {
  std::string label;
  for (const char letter : fs::path(disc).lexically_normal().filename().string()) {
    const char c = FoldAscii(letter);
    label += (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
  }
  if (label.empty()) label = "INSTALL";
  return label.substr(0, 32);
}

std::optional<Problem> WriteDiscImage(const std::string& folder, const std::vector<std::string>& files,
                                      const std::string& label, const std::string& imagePath) {
  std::unique_ptr<archive, WriteCloser> a(archive_write_new());
  if (!a || archive_write_set_format_iso9660(a.get()) != ARCHIVE_OK)
    return Problem{imagePath, "the image writer is not available"};
  // Joliet holds the names as the disc has them (Windows reads those); the level-1 names
  // beside them are the standard's 8.3 upper-case forms for older systems.
  if (archive_write_set_format_option(a.get(), "iso9660", "joliet", "1") != ARCHIVE_OK ||
      archive_write_set_format_option(a.get(), "iso9660", "volume-id", label.c_str()) != ARCHIVE_OK)
    return Problem{imagePath, "the image writer refused its options: " + Why(a.get())};
  if (archive_write_open_filename(a.get(), imagePath.c_str()) != ARCHIVE_OK)
    return Problem{imagePath, Why(a.get())};
  for (const std::string& name : files)
    if (std::optional<Problem> problem = AddFile(a.get(), fs::path(folder) / name, name)) return problem;
  if (archive_write_close(a.get()) != ARCHIVE_OK) return Problem{imagePath, Why(a.get())};
  return std::nullopt;
}

std::optional<Problem> ExtractDiscImage(const std::string& imagePath, const std::string& folder) {
  std::unique_ptr<archive, ReadCloser> a(archive_read_new());
  archive_read_support_format_iso9660(a.get());
  if (archive_read_open_filename(a.get(), imagePath.c_str(), 1 << 16) != ARCHIVE_OK)
    return Problem{imagePath, Why(a.get())};
  archive_entry* entry = nullptr;
  int status;
  while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const fs::path relative = fs::path(archive_entry_pathname(entry)).lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..")
      return Problem{imagePath, "the entry " + relative.string() + " would land outside the folder"};
    const fs::path target = fs::path(folder) / relative;
    std::error_code code;
    fs::create_directories(target.parent_path(), code);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    // folder is this run's own: the problem names the image and the file in it.
    if (!out) return Problem{imagePath, "cannot unpack " + relative.generic_string() + " into a temporary folder"};
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int read;
    while ((read = archive_read_data_block(a.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      out.seekp(offset);
      out.write(static_cast<const char*>(block), static_cast<std::streamsize>(size));
    }
    if (read != ARCHIVE_EOF) return Problem{imagePath, Why(a.get())};
    out.close();
    if (!out) return Problem{imagePath, "cannot unpack " + relative.generic_string() + " into a temporary folder"};
    const auto seconds = std::chrono::seconds(archive_entry_mtime(entry));
    fs::last_write_time(target, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(seconds)), code);
  }
  if (status != ARCHIVE_EOF) return Problem{imagePath, Why(a.get())};
  return std::nullopt;
}

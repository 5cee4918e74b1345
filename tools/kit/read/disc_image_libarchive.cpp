// Disc images read through libarchive, which reads them as a stream of entries: a file
// inside is reached by walking the directory up to it, and its data is then read in
// pieces. Each volume the reader opens is one such walk on an opening of its own (the
// library skips the data it passes over by seeking), so no more than the reader asks for
// is read, and nothing is copied to disk.
#include <archive.h>
#include <archive_entry.h>

#include "archive/archive_format.h"
#include "archive/volume_stream.h"
#include "tools/kit/read/disc_image.h"

namespace {

constexpr uint32_t kBlockSize = 10240;

const DiscImage* gServed = nullptr;  // the image the volume stream reads from
std::vector<archive*> gOpen;         // the volumes open inside it; a handle is an index

// The image opened for reading its entries; null, with the library's reason in why when
// it gives one, when it cannot be.
archive* OpenImage(const std::string& path, std::string* why = nullptr) {
  archive* a = archive_read_new();
  if (a == nullptr) return nullptr;
  archive_read_support_format_iso9660(a);
  if (archive_read_open_filename(a, path.c_str(), kBlockSize) != ARCHIVE_OK) {
    if (why && archive_error_string(a)) *why = archive_error_string(a);
    archive_read_free(a);
    return nullptr;
  }
  return a;
}

// The volume source's three operations over gServed.
platform::FileHandle OpenInside(const char* path) {
  const ImageFile* file = gServed ? gServed->Find(path) : nullptr;
  if (file == nullptr) return platform::kFileError;
  archive* a = OpenImage(gServed->Path());
  if (a == nullptr) return platform::kFileError;
  archive_entry* entry = nullptr;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    if (DiscImage::Normalised(archive_entry_pathname(entry)) != file->path) continue;
    for (size_t k = 0; k < gOpen.size(); ++k) {
      if (gOpen[k] == nullptr) {
        gOpen[k] = a;
        return static_cast<platform::FileHandle>(k);
      }
    }
    gOpen.push_back(a);
    return static_cast<platform::FileHandle>(gOpen.size() - 1);
  }
  archive_read_free(a);  // the image changed, or is damaged before the file
  return platform::kFileError;
}

archive* Opened(platform::FileHandle handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= gOpen.size()) return nullptr;
  return gOpen[static_cast<size_t>(handle)];
}

int32_t ReadInside(platform::FileHandle handle, void* buffer, uint32_t count) {
  archive* a = Opened(handle);
  if (a == nullptr) return platform::kFileError;
  const la_ssize_t n = archive_read_data(a, buffer, count);
  return n < 0 ? platform::kFileError : static_cast<int32_t>(n);
}

void CloseInside(platform::FileHandle handle) {
  archive* a = Opened(handle);
  if (a == nullptr) return;
  archive_read_free(a);
  gOpen[static_cast<size_t>(handle)] = nullptr;
}

const VolumeSource kImageVolumes = {OpenInside, ReadInside, CloseInside};

// The first bytes of the current entry's data (size bytes): whether they are a header the
// reader opens, and the number a follower would begin with.
void ReadLead(archive* a, uint64_t size, ImageFile& file) {
  uint8_t header[kHeaderSize];
  const size_t want = size < sizeof header ? static_cast<size_t>(size) : sizeof header;
  size_t have = 0;
  while (have < want) {
    const la_ssize_t n = archive_read_data(a, header + have, want - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  if (have >= 2) file.leadNumber = header[0] | header[1] << 8;
  file.beginsArchive = have == sizeof header && IsReadableHeader(header);
}

}  // namespace

DiscImage::~DiscImage() {
  if (!serving_) return;
  gServed = nullptr;
  SetVolumeSource(kVolumeFiles);
}

bool DiscImage::Open(const std::string& path) {
  path_ = path;
  files_.clear();
  problem_.clear();
  std::string why = "cannot be opened";
  archive* a = OpenImage(path, &why);
  if (a == nullptr) {
    problem_ = Damage(path, why);
    return false;
  }
  archive_entry* entry = nullptr;
  int result;
  while ((result = archive_read_next_header(a, &entry)) == ARCHIVE_OK || result == ARCHIVE_WARN) {
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_pathname(entry) == nullptr)
      continue;
    ImageFile file;
    file.path = Normalised(archive_entry_pathname(entry));
    file.size = static_cast<uint64_t>(archive_entry_size(entry));
    ReadLead(a, file.size, file);
    files_.push_back(file);
  }
  if (result != ARCHIVE_EOF) {
    const char* why = archive_error_string(a);
    problem_ = Damage(path, why ? why : "unreadable directory");
  }
  archive_read_free(a);
  if (problem_.empty() && CutShort(path)) problem_ = kCutShort;
  return problem_.empty() || !files_.empty();
}

void DiscImage::ServeVolumes() {
  gServed = this;
  serving_ = true;
  SetVolumeSource(kImageVolumes);
}

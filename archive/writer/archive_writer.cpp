// The archive's header and file table of counted strings and little-endian numbers, the
// in-memory form of the writer over the streaming one (stream_writer.cpp), and the
// volumes' names and files.
#include "archive/writer/archive_writer.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <numeric>
#include <string_view>
#include <utility>

#include "archive/archive_format.h"
#include "archive/volume_names.h"
#include "platform/platform.h"

namespace {

using Bytes = std::vector<uint8_t>;

inline constexpr size_t kVolumeNumberSize = 2;
inline constexpr size_t kWriterMaxVolumes = 65535;       // the number is 16 bits
// Each write's length and result are signed 32-bit counts, so a large volume goes out in pieces
// that fit well within that range.
inline constexpr int32_t kWriteChunk = 1 << 20;   // bytes per platform write

// Low byte first: 0x1234 becomes 34 12. Bits above the lowest 16 are dropped silently, so callers
// mask the value or keep it in range.
void PutU16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(Bytes& out, uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

// One byte for lengths below 0x80, else two: 0x80 | high byte, low byte.
void PutCountedString(Bytes& out, const std::string& text) {
  const size_t length = text.size();
  if (length < 0x80) {
    out.push_back(static_cast<uint8_t>(length));
  } else {
    // A length of 300 (0x12C) is stored as 81 2C. Only 15 bits fit: 0x8000 would come out as 80
    // 00, the same as length 0, so names and comments must stay within the limit CheckEntryLimits
    // tests.
    out.push_back(static_cast<uint8_t>(0x80 | (length >> 8)));
    out.push_back(static_cast<uint8_t>(length & 0xFF));
  }
  out.insert(out.end(), text.begin(), text.end());
}

// The text after the last '.' of the name's last part, or "" when it has none.
std::string_view Extension(std::string_view name) {
  const size_t part = name.find_last_of("\\/:");
  const size_t dot = name.find_last_of('.');
  // A dot before the last separator belongs to a directory: in "a.b\c" the separator is at 3 and
  // the dot at 1, so there is no extension.
  if (dot == std::string_view::npos || (part != std::string_view::npos && dot < part)) return {};
  return name.substr(dot + 1);
}

// a before b, comparing ASCII letters without regard to case.
bool LessIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
    // Compared as unsigned bytes, so that names with bytes from 0x80 up sort after ASCII whether
    // or not char is signed.
    return static_cast<uint8_t>(lower(x)) < static_cast<uint8_t>(lower(y));
  });
}

// Element k of the result is the caller's index of the entry at place k in the archive; the
// entries themselves stay where they are. Being a template, it orders both entry types by the same
// rule, using only their names.
template <class Entry>
std::vector<size_t> OrderOf(const std::vector<Entry>& entries, EntryOrder order) {
  std::vector<size_t> indexes(entries.size());
  std::iota(indexes.begin(), indexes.end(), size_t{0});
  if (order == EntryOrder::kByExtension) {
    // The extension is tested in both directions because only when neither is less are they equal
    // and the names decide. "b.txt", "a.TXT", "c.exe" give 2, 1, 0. Entries without an extension
    // come first.
    std::stable_sort(indexes.begin(), indexes.end(), [&](size_t a, size_t b) {
      const std::string_view nameA = entries[a].name;
      const std::string_view nameB = entries[b].name;
      const std::string_view extensionA = Extension(nameA);
      const std::string_view extensionB = Extension(nameB);
      if (LessIgnoringCase(extensionA, extensionB)) return true;
      if (LessIgnoringCase(extensionB, extensionA)) return false;
      return LessIgnoringCase(nameA, nameB);
    });
  }
  return indexes;
}

// Keeps the caller's order, so an index into this list also names the same entry in the original,
// which MemorySource relies on. The data is not copied, only its size.
std::vector<StreamEntry> WithoutData(const std::vector<WriterEntry>& entries) {
  std::vector<StreamEntry> list;
  list.reserve(entries.size());
  for (const WriterEntry& entry : entries) {
    // The fields are set by position, and date and time have the same type: swapping them would
    // still compile.
    list.push_back(StreamEntry{entry.name, entry.comment, entry.data.size(), entry.dosDate,
                               entry.dosTime});
  }
  return list;
}

// The entries' bytes straight from memory.
class MemorySource : public EntrySource {
 public:
  explicit MemorySource(const std::vector<WriterEntry>& entries) : entries_(entries) {}
  bool Open(size_t index) override {
    data_ = &entries_[index].data;
    at_ = 0;
    return true;
  }
  int64_t Read(uint8_t* buffer, size_t count) override {
    // at_ never passes the size, so the subtraction cannot wrap; once all is read n is 0, which
    // tells the caller that the entry has ended.
    const size_t n = std::min(count, data_->size() - at_);
    std::copy_n(data_->data() + at_, n, buffer);
    at_ += n;
    return static_cast<int64_t>(n);
  }
  void Close() override { data_ = nullptr; }

 private:
  const std::vector<WriterEntry>& entries_;
  const Bytes* data_ = nullptr;
  size_t at_ = 0;
};

// Every volume as a byte vector.
class MemorySink : public VolumeSink {
 public:
  explicit MemorySink(std::vector<Bytes>& volumes) : volumes_(volumes) {}
  // The number is not needed: volumes begin in order, so volume n lands at index n - 1.
  bool BeginVolume(int32_t) override {
    volumes_.emplace_back();
    return true;
  }
  bool Write(const uint8_t* data, size_t size) override {
    // Appends to the volume begun last, so BeginVolume must have come first.
    volumes_.back().insert(volumes_.back().end(), data, data + size);
    return true;
  }
  bool EndVolume() override { return true; }

 private:
  std::vector<Bytes>& volumes_;
};

}  // namespace

std::vector<size_t> ArchiveOrder(const std::vector<WriterEntry>& entries, EntryOrder order) {
  return OrderOf(entries, order);
}

std::vector<size_t> ArchiveOrder(const std::vector<StreamEntry>& entries, EntryOrder order) {
  return OrderOf(entries, order);
}

Bytes EncodeHeaderAndTable(const std::vector<StreamEntry>& entries, const WriterOptions& options) {
  // The coder works out its order separately with the same function and option. The two must
  // agree, or the sizes in the table would belong to other data than the stream holds.
  const std::vector<size_t> order = ArchiveOrder(entries, options.order);
  Bytes out = {kSignature0, kSignature1, options.majorVersion, options.minorVersion};
  PutU16(out, static_cast<uint32_t>(entries.size()));
  out.push_back(static_cast<uint8_t>(options.windowBits));
  out.push_back(0);  // not interpreted by the reader
  const WriterTestFaults& faults = options.testFaults;
  for (size_t k = 0; k < order.size(); ++k) {
    const StreamEntry& entry = entries[order[k]];
    PutCountedString(out, entry.name);
    PutCountedString(out, entry.comment);
    // k is the place after reordering, which is how the test faults name an entry.
    const bool negative = faults.negativeSizeEntry == static_cast<int32_t>(k);
    PutU32(out, negative ? faults.negativeSize : static_cast<uint32_t>(entry.size));
    // Time goes before date here, the reverse of their order in StreamEntry.
    PutU16(out, entry.dosTime);
    PutU16(out, entry.dosDate);
  }
  return out;
}

Bytes EncodeHeaderAndTable(const std::vector<WriterEntry>& entries, const WriterOptions& options) {
  return EncodeHeaderAndTable(WithoutData(entries), options);
}

namespace {

bool WriteWhole(platform::FileHandle file, const uint8_t* data, size_t size) {
  while (size > 0) {
    const int32_t chunk = size < static_cast<size_t>(kWriteChunk) ? static_cast<int32_t>(size)
                                                                  : kWriteChunk;
    // A short write counts as failure; the rest is not tried again.
    if (platform::WriteBytes(file, data, chunk) != chunk) return false;
    data += chunk;
    size -= static_cast<size_t>(chunk);
  }
  return true;
}

WriterStatus WriteOneFile(const std::string& path, const Bytes& bytes) {
  platform::OpenFileRecord record{};
  if (platform::ParsePath(path.c_str(), record) == platform::kFileError) {
    return WriterStatus::kCreateFailed;
  }
  const platform::FileHandle file = platform::CreateParsedFile(path.c_str(), record);
  if (file == platform::kFileError) return WriterStatus::kCreateFailed;
  const bool written = WriteWhole(file, bytes.data(), bytes.size());
  // Closed whether or not the write succeeded; after a failure the partial file stays on disk.
  platform::CloseFile(file);
  return written ? WriterStatus::kOk : WriterStatus::kWriteFailed;
}

// The name of volume number after the volume at path, by the chain's one naming rule.
std::string FollowerOf(const std::string& path, int32_t number) {
  // Room for the path and the longest number part: '.' and ten digits.
  std::vector<char> name(path.size() + 12, '\0');
  FollowerName(path.c_str(), number, name.data(), name.size());
  return name.data();
}

}  // namespace

WriterStatus CheckEntryLimits(size_t nameLength, size_t commentLength, uint64_t dataSize) {
  // A value equal to its limit passes. When several limits are broken, the name is reported before
  // the comment and the comment before the size.
  if (nameLength > kWriterMaxStringLength) return WriterStatus::kNameTooLong;
  if (commentLength > kWriterMaxStringLength) return WriterStatus::kCommentTooLong;
  if (dataSize > kWriterMaxEntrySize) return WriterStatus::kEntryTooLarge;
  return WriterStatus::kOk;
}

WriterResult WriteArchive(const std::vector<WriterEntry>& entries, const WriterOptions& options) {
  WriterResult result;
  try {
    MemorySource source(entries);
    MemorySink sink(result.volumes);
    const StreamResult stream = WriteArchiveStream(WithoutData(entries), source, sink, options);
    result.status = stream.status;
    result.failedEntry = stream.failedEntry;
  } catch (const std::bad_alloc&) {
    result.status = WriterStatus::kOutOfMemory;
  }
  // The sink fills result.volumes directly, so a failure midway leaves partial volumes that must
  // not reach the caller.
  if (result.status != WriterStatus::kOk) result.volumes.clear();
  return result;
}

WriterStatus SplitIntoVolumes(const Bytes& image, uint32_t volumeSize,
                              std::vector<Bytes>& volumes) {
  volumes.clear();
  // With 1 or 2 bytes a follower would have no room beyond its number, and share below would be 0
  // or wrap.
  if (volumeSize != 0 && volumeSize <= kVolumeNumberSize) return WriterStatus::kBadVolumeSize;
  if (volumeSize == 0 || image.size() <= volumeSize) {
    volumes.push_back(image);
    return WriterStatus::kOk;
  }
  const size_t share = volumeSize - kVolumeNumberSize;
  // Rounded up. For 25 bytes and a volumeSize of 10, share is 8 and (25 - 10 + 7) / 8 = 2
  // followers, carrying 8 and 7 bytes after their numbers.
  const size_t followers = (image.size() - volumeSize + share - 1) / share;
  // Tested before anything is added, so the caller's list is still empty on this failure.
  if (1 + followers > kWriterMaxVolumes) return WriterStatus::kTooManyVolumes;
  volumes.emplace_back(image.begin(), image.begin() + volumeSize);
  for (size_t at = volumeSize; at < image.size(); at += share) {
    Bytes volume;
    // The list does not yet hold this volume, so its number is the size plus one: the first
    // follower gets 2.
    PutU16(volume, static_cast<uint32_t>(volumes.size() + 1));
    const size_t end = at + share < image.size() ? at + share : image.size();
    volume.insert(volume.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                  image.begin() + static_cast<std::ptrdiff_t>(end));
    volumes.push_back(std::move(volume));
  }
  return WriterStatus::kOk;
}

std::string VolumeFileName(const std::string& firstPath, int32_t number) {
  std::string path = firstPath;
  // Each name is built from the one before, so the steps cannot be skipped. A number of 1 or less
  // returns firstPath unchanged.
  for (int32_t k = 2; k <= number; ++k) path = FollowerOf(path, k);
  return path;
}

WriterStatus WriteVolumeFiles(const std::vector<Bytes>& volumes, const std::string& firstPath) {
  try {
    std::string path = firstPath;
    for (size_t k = 0; k < volumes.size(); ++k) {
      // The path is carried along, so each name takes one step instead of starting again from
      // firstPath. k counts from 0, volumes from 1.
      if (k > 0) path = FollowerOf(path, static_cast<int32_t>(k + 1));
      const WriterStatus status = WriteOneFile(path, volumes[k]);
      // Stops at the first failure; files already written remain.
      if (status != WriterStatus::kOk) return status;
    }
    return WriterStatus::kOk;
  } catch (const std::bad_alloc&) {
    return WriterStatus::kOutOfMemory;
  }
}

// Builds an archive image the reader expands: the 8-byte header, the file table of
// counted strings and little-endian numbers, then the parse of every entry coded as one
// solid stream with each entry's checksum after its steps; cuts it into volumes and writes
// them as files named the way the reader looks for them.
#include "archive/writer/archive_writer.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <numeric>
#include <string_view>
#include <utility>

#include "archive/archive_format.h"
#include "archive/volume_names.h"
#include "codec/encoder/lz_parser.h"
#include "codec/encoder/step_encoder.h"
#include "codec/step_format.h"
#include "platform/platform.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The entries in archive order; they stay the caller's, so reordering copies no data.
using EntryList = std::vector<const WriterEntry*>;

inline constexpr size_t kVolumeNumberSize = 2;
inline constexpr size_t kWriterMaxVolumes = 65535;       // the number is 16 bits
inline constexpr int32_t kWriteChunk = 1 << 20;   // bytes per platform write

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
    out.push_back(static_cast<uint8_t>(0x80 | (length >> 8)));
    out.push_back(static_cast<uint8_t>(length & 0xFF));
  }
  out.insert(out.end(), text.begin(), text.end());
}

// The text after the last '.' of the name's last part, or "" when it has none.
std::string_view Extension(std::string_view name) {
  const size_t part = name.find_last_of("\\/:");
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || (part != std::string_view::npos && dot < part)) return {};
  return name.substr(dot + 1);
}

// a before b, comparing ASCII letters without regard to case.
bool LessIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
    return static_cast<uint8_t>(lower(x)) < static_cast<uint8_t>(lower(y));
  });
}

EntryList InArchiveOrder(const std::vector<WriterEntry>& entries, EntryOrder order) {
  EntryList list;
  for (const size_t k : ArchiveOrder(entries, order)) list.push_back(&entries[k]);
  return list;
}

Bytes EncodeTable(const EntryList& entries, const WriterOptions& options) {
  Bytes out = {kSignature0, kSignature1, options.majorVersion, options.minorVersion};
  PutU16(out, static_cast<uint32_t>(entries.size()));
  out.push_back(static_cast<uint8_t>(options.windowBits));
  out.push_back(0);  // not interpreted by the reader
  const WriterTestFaults& faults = options.testFaults;
  for (size_t k = 0; k < entries.size(); ++k) {
    const WriterEntry& entry = *entries[k];
    PutCountedString(out, entry.name);
    PutCountedString(out, entry.comment);
    const bool negative = faults.negativeSizeEntry == static_cast<int32_t>(k);
    PutU32(out, negative ? faults.negativeSize : static_cast<uint32_t>(entry.data.size()));
    PutU16(out, entry.dosTime);
    PutU16(out, entry.dosDate);
  }
  return out;
}

}  // namespace

std::vector<size_t> ArchiveOrder(const std::vector<WriterEntry>& entries, EntryOrder order) {
  std::vector<size_t> indexes(entries.size());
  std::iota(indexes.begin(), indexes.end(), size_t{0});
  if (order == EntryOrder::kByExtension) {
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

Bytes EncodeHeaderAndTable(const std::vector<WriterEntry>& entries, const WriterOptions& options) {
  return EncodeTable(InArchiveOrder(entries, options.order), options);
}

namespace {

bool ValidFaultIndex(int32_t index, size_t count) {
  return index == -1 || (index >= 0 && static_cast<size_t>(index) < count);
}

WriterStatus CheckOptions(const std::vector<WriterEntry>& entries, const WriterOptions& options) {
  if (options.windowBits < static_cast<int>(kWriterMinWindowBits) ||
      options.windowBits > static_cast<int>(kWriterMaxWindowBits)) {
    return WriterStatus::kBadWindowBits;
  }
  if (options.level < kMinLevel || options.level > kMaxLevel) return WriterStatus::kBadLevel;
  if (options.volumeSize != 0 && options.volumeSize <= kVolumeNumberSize) {
    return WriterStatus::kBadVolumeSize;  // a follower must carry at least one byte
  }
  if (entries.size() > kWriterMaxEntries) return WriterStatus::kTooManyEntries;
  for (const WriterEntry& entry : entries) {
    const WriterStatus status =
        CheckEntryLimits(entry.name.size(), entry.comment.size(), entry.data.size());
    if (status != WriterStatus::kOk) return status;
  }
  const WriterTestFaults& faults = options.testFaults;
  if (!ValidFaultIndex(faults.badChecksumEntry, entries.size()) ||
      !ValidFaultIndex(faults.overrunEntry, entries.size()) ||
      !ValidFaultIndex(faults.negativeSizeEntry, entries.size())) {
    return WriterStatus::kBadTestFault;
  }
  return WriterStatus::kOk;
}

// The overrun fault needs a last byte to replace and one byte before it to copy from.
bool OverrunPlaceable(const EntryList& entries, int32_t index) {
  if (index < 0) return true;
  size_t before = 0;
  for (int32_t k = 0; k < index; ++k) before += entries[static_cast<size_t>(k)]->data.size();
  const size_t size = entries[static_cast<size_t>(index)]->data.size();
  return size >= 1 && before + size >= 2;
}

// Replaces the entry's last step by literals and, for its last byte, a 3-byte match at
// offset 1: the step runs two bytes past the entry's end.
void MakeOverrun(std::vector<LzStep>& steps) {
  const int32_t last = steps.back().length;
  steps.pop_back();
  for (int32_t k = 0; k + 1 < last; ++k) steps.push_back(LzStep{1, 0});
  steps.push_back(LzStep{3, 1});
}

void EncodeSteps(StepEncoder& encoder, const std::vector<LzStep>& steps, const uint8_t* data) {
  size_t pos = 0;
  for (const LzStep& step : steps) {
    if (step.length == 1) {
      encoder.Literal(data[pos]);
    } else {
      encoder.Match(step.length, step.offset);
    }
    pos += static_cast<size_t>(step.length);
  }
}

Bytes CodedStream(const EntryList& entries, const WriterOptions& options) {
  Bytes all;
  for (const WriterEntry* entry : entries) {
    all.insert(all.end(), entry->data.begin(), entry->data.end());
  }
  const uint32_t windowBits = static_cast<uint32_t>(options.windowBits);
  StepEncoder encoder(windowBits);
  LzParser parser(all.data(), all.size(), int32_t{1} << windowBits,
                  ParserOptionsForLevel(options.level));
  std::vector<LzStep> steps;
  size_t begin = 0;
  for (size_t k = 0; k < entries.size(); ++k) {
    if (options.progress) options.progress(options.progressContext, begin, all.size(), entries[k]);
    const size_t end = begin + entries[k]->data.size();
    steps.clear();
    parser.ParseEntry(begin, end, steps);
    if (options.testFaults.overrunEntry == static_cast<int32_t>(k)) MakeOverrun(steps);
    EncodeSteps(encoder, steps, all.data() + begin);
    uint16_t checksum = FoldChecksum(0, all.data() + begin, end - begin);
    if (options.testFaults.badChecksumEntry == static_cast<int32_t>(k)) checksum ^= 1;
    encoder.EntryChecksum(checksum);
    begin = end;
  }
  if (options.progress) options.progress(options.progressContext, all.size(), all.size(), nullptr);
  return encoder.Finish();
}

WriterResult BuildArchive(const std::vector<WriterEntry>& entries, const WriterOptions& options) {
  WriterResult result;
  result.status = CheckOptions(entries, options);
  if (result.status != WriterStatus::kOk) return result;
  const EntryList ordered = InArchiveOrder(entries, options.order);
  if (!OverrunPlaceable(ordered, options.testFaults.overrunEntry)) {
    result.status = WriterStatus::kBadTestFault;
    return result;
  }
  Bytes image = EncodeTable(ordered, options);
  const Bytes coded = CodedStream(ordered, options);
  image.insert(image.end(), coded.begin(), coded.end());
  if (options.volumeSize == 0 || image.size() <= options.volumeSize) {
    result.volumes.push_back(std::move(image));  // one volume: no copy of the whole image
    return result;
  }
  result.status = SplitIntoVolumes(image, options.volumeSize, result.volumes);
  return result;
}

bool WriteWhole(platform::FileHandle file, const uint8_t* data, size_t size) {
  while (size > 0) {
    const int32_t chunk = size < static_cast<size_t>(kWriteChunk) ? static_cast<int32_t>(size)
                                                                  : kWriteChunk;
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
  platform::CloseFile(file);
  return written ? WriterStatus::kOk : WriterStatus::kWriteFailed;
}

// The reader's step from one volume name to the next: the text from the extension on
// (or a '.' and then it, when there is none) becomes the number, at least three digits.
std::string NextVolumeName(const std::string& path, int32_t number) {
  const size_t at = static_cast<size_t>(ExtensionPart(path.c_str()) - path.c_str());
  std::string next = path.substr(0, at);
  if (at == path.size()) next += '.';
  char digits[16];
  std::snprintf(digits, sizeof digits, "%.3d", static_cast<int>(number));
  return next + digits;
}

}  // namespace

WriterStatus CheckEntryLimits(size_t nameLength, size_t commentLength, uint64_t dataSize) {
  if (nameLength > kWriterMaxStringLength) return WriterStatus::kNameTooLong;
  if (commentLength > kWriterMaxStringLength) return WriterStatus::kCommentTooLong;
  if (dataSize > kWriterMaxEntrySize) return WriterStatus::kEntryTooLarge;
  return WriterStatus::kOk;
}

WriterResult WriteArchive(const std::vector<WriterEntry>& entries, const WriterOptions& options) {
  try {
    return BuildArchive(entries, options);
  } catch (const std::bad_alloc&) {
    WriterResult result;
    result.status = WriterStatus::kOutOfMemory;
    return result;
  }
}

WriterStatus SplitIntoVolumes(const Bytes& image, uint32_t volumeSize,
                              std::vector<Bytes>& volumes) {
  volumes.clear();
  if (volumeSize != 0 && volumeSize <= kVolumeNumberSize) return WriterStatus::kBadVolumeSize;
  if (volumeSize == 0 || image.size() <= volumeSize) {
    volumes.push_back(image);
    return WriterStatus::kOk;
  }
  const size_t share = volumeSize - kVolumeNumberSize;
  const size_t followers = (image.size() - volumeSize + share - 1) / share;
  if (1 + followers > kWriterMaxVolumes) return WriterStatus::kTooManyVolumes;
  volumes.emplace_back(image.begin(), image.begin() + volumeSize);
  for (size_t at = volumeSize; at < image.size(); at += share) {
    Bytes volume;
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
  for (int32_t k = 2; k <= number; ++k) path = NextVolumeName(path, k);
  return path;
}

WriterStatus WriteVolumeFiles(const std::vector<Bytes>& volumes, const std::string& firstPath) {
  try {
    std::string path = firstPath;
    for (size_t k = 0; k < volumes.size(); ++k) {
      if (k > 0) path = NextVolumeName(path, static_cast<int32_t>(k + 1));
      const WriterStatus status = WriteOneFile(path, volumes[k]);
      if (status != WriterStatus::kOk) return status;
    }
    return WriterStatus::kOk;
  } catch (const std::bad_alloc&) {
    return WriterStatus::kOutOfMemory;
  }
}

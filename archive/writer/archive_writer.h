// Our own archive writer: header, file table and the solid coded stream of all entries,
// cut into volumes the reader follows (volume 1, then followers that start with their
// 16-bit number). Used by the tool and the tests; never linked into setup.exe. Failures
// come back as a status, never as an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WriterEntry {
  std::string name;
  std::string comment;
  std::vector<uint8_t> data;
  uint16_t dosDate = 0;
  uint16_t dosTime = 0;
};

// An entry whose bytes come from an EntrySource: the table needs only its size.
struct StreamEntry {
  std::string name;
  std::string comment;
  uint64_t size = 0;
  uint16_t dosDate = 0;
  uint16_t dosTime = 0;
};

// Where the streaming writer reads the entries' bytes. Entries are opened one at a time,
// in archive order, each read to its end (the size in its StreamEntry) and closed before
// the next is opened; the writer reads ahead of the coding by a few kilobytes, so an
// entry may be read while an earlier one is still being coded.
class EntrySource {
 public:
  virtual ~EntrySource() = default;
  // index: the entry's place in the caller's list. False: it cannot be read.
  virtual bool Open(size_t index) = 0;
  // Up to count bytes of the open entry into buffer: the number read (0 at its end), -1
  // when reading failed, or kSourceChanged when the entry was changed while it was read
  // (its bytes may mix the old and the new content).
  virtual int64_t Read(uint8_t* buffer, size_t count) = 0;
  static constexpr int64_t kSourceChanged = -2;
  virtual void Close() = 0;
};

// Where the streaming writer puts the volumes: BeginVolume(1), bytes, EndVolume(), then
// the same for 2, 3 and so on, in order; a follower's bytes begin with its number. On a
// failure the writer stops calling; what was written is the sink's to remove.
class VolumeSink {
 public:
  virtual ~VolumeSink() = default;
  virtual bool BeginVolume(int32_t number) = 0;
  virtual bool Write(const uint8_t* data, size_t size) = 0;
  virtual bool EndVolume() = 0;
};

// Archives the real writer never makes, for tests of the reader's failure paths. Each
// index names an entry by its place in the archive (0-based, after any reordering); -1
// leaves the archive sound.
struct WriterTestFaults {
  int32_t badChecksumEntry = -1;   // stored checksum differs in its lowest bit
  int32_t overrunEntry = -1;       // last step is a 3-byte match where 1 byte is left
  int32_t negativeSizeEntry = -1;  // the table holds negativeSize as the entry's size
  uint32_t negativeSize = 0x80000000u;
};

// The order of the entries in the archive. The table records each entry's place, so
// any order reads back; the reader expands the entries in table order.
enum class EntryOrder {
  // As the caller lists them: for a caller that needs its files in sequence (the
  // installer's files, which setup reads from the start of the archive).
  kAsGiven,
  // Grouped by extension (without regard to ASCII case), then by name, ties kept as
  // given: files of a kind sit next to each other, within the window of each other, and
  // the fast-adapting models do not swing between text and code at every entry. On the
  // benchmark's 30 files in name order, 0.39% smaller at level 6.
  kByExtension,
};

struct WriterOptions {
  int windowBits = 16;      // 10..21
  int level = 6;            // 1 (fast) .. 9 (small)
  uint32_t volumeSize = 0;  // bytes per volume file, 3 or more; 0: one volume
  uint8_t majorVersion = 0;
  uint8_t minorVersion = 90;
  EntryOrder order = EntryOrder::kAsGiven;
  // Told before each entry is coded, every 64 KB or so of input within it (done: the
  // bytes coded, in archive order; total: of all entries; entry: the index in the
  // caller's list of the entry being coded) and once at the end (done == total, entry
  // kNoEntry), so a tool can show how far the long work has come. Answering false stops
  // the work with kStopped. Null: no reports.
  bool (*progress)(void* context, uint64_t done, uint64_t total, size_t entry) = nullptr;
  void* progressContext = nullptr;
  WriterTestFaults testFaults;
};

enum class WriterStatus {
  kOk,
  kBadWindowBits,
  kBadLevel,
  kBadVolumeSize,
  kTooManyEntries,   // more than 65535
  kNameTooLong,      // more than 32767 bytes
  kCommentTooLong,   // more than 32767 bytes
  kEntryTooLarge,    // more than 0x7FFFFFFF bytes
  kTooManyVolumes,   // more than 65535 volumes
  kBadTestFault,     // a test fault that cannot be placed
  kOutOfMemory,
  kCreateFailed,     // a volume file cannot be created
  kWriteFailed,      // a volume file could not be written in full
  kInputTooLarge,    // all entries together 4 GB or more
  kReadFailed,       // an entry could not be opened or read (failedEntry)
  kInputChanged,     // an entry ended before its size or changed while read (failedEntry)
  kStopped,          // the progress report answered false
};

inline constexpr size_t kNoEntry = static_cast<size_t>(-1);

struct WriterResult {
  WriterStatus status = WriterStatus::kOk;
  std::vector<std::vector<uint8_t>> volumes;  // empty unless status is kOk
  size_t failedEntry = kNoEntry;  // with kReadFailed and kInputChanged: its index
};

// What the streaming writer reports.
struct StreamResult {
  WriterStatus status = WriterStatus::kOk;
  size_t failedEntry = kNoEntry;  // with kReadFailed and kInputChanged: its index
  uint64_t archiveBytes = 0;      // all volumes together, volume numbers included
  int32_t volumeCount = 0;
};

inline constexpr uint32_t kWriterMinWindowBits = 10;
inline constexpr uint32_t kWriterMaxWindowBits = 21;
inline constexpr size_t kWriterMaxEntries = 65535;
inline constexpr size_t kWriterMaxStringLength = 32767;
inline constexpr uint64_t kWriterMaxEntrySize = 0x7FFFFFFF;
// The parse numbers the input's bytes in 32 bits.
inline constexpr uint64_t kWriterMaxTotalSize = 0xFFFFFFFEu;

// The archive in memory: every entry's data at hand, every volume returned.
WriterResult WriteArchive(const std::vector<WriterEntry>& entries, const WriterOptions& options);

// The same archive, byte for byte, made as a stream: the header and table first, then the
// coded data as the parse makes it, cut into volumes as it goes. Holds the window, a few
// megabytes of input and the parse's own tables, whatever the size of the input.
StreamResult WriteArchiveStream(const std::vector<StreamEntry>& entries, EntrySource& source,
                                VolumeSink& sink, const WriterOptions& options);

// The indexes into entries in the order in which WriteArchive puts them into the archive.
std::vector<size_t> ArchiveOrder(const std::vector<WriterEntry>& entries, EntryOrder order);

// The 8-byte header and the file table (entries in options.order, sizes from each
// entry's data, test faults applied); the coded stream follows them at once.
// REQUIRES: options and entries within the limits WriteArchive checks.
std::vector<uint8_t> EncodeHeaderAndTable(const std::vector<WriterEntry>& entries,
                                          const WriterOptions& options);
std::vector<uint8_t> EncodeHeaderAndTable(const std::vector<StreamEntry>& entries,
                                          const WriterOptions& options);
std::vector<size_t> ArchiveOrder(const std::vector<StreamEntry>& entries, EntryOrder order);

// kOk, or the limit that an entry with these lengths breaks.
WriterStatus CheckEntryLimits(size_t nameLength, size_t commentLength, uint64_t dataSize);

// The image of one archive cut into volumes of at most volumeSize bytes (0: one volume).
WriterStatus SplitIntoVolumes(const std::vector<uint8_t>& image, uint32_t volumeSize,
                              std::vector<std::vector<uint8_t>>& volumes);

// The path under which the reader looks for volume number (1-based), derived as the
// reader derives it, one volume from the one before: "%.3d" in place of the extension.
std::string VolumeFileName(const std::string& firstPath, int32_t number);

// Writes volumes as files: volume 1 at firstPath (Windows form, as the reader takes it),
// the followers under VolumeFileName. Existing files are replaced.
WriterStatus WriteVolumeFiles(const std::vector<std::vector<uint8_t>>& volumes,
                              const std::string& firstPath);

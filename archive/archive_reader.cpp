// The reader's operations: Open reads the header and the whole file table and sets up the
// entry decoder; Extract decodes entries strictly in table order, the wanted one into a
// file and every earlier one into nothing; Close gives back the stream, the window and
// the table. ExtractNamedFile wraps one such round for a single file.
#include "archive/archive_format.h"
#include "archive/archive_reader.h"
#include "archive/output_files.h"
#include "archive/volume_stream.h"
#include "codec/entry_decoder.h"
#include "platform/platform.h"

static_assert(sizeof volumeStream.volumePath == kVolumePathRoom,
              "the retry answer rewrites the stream's own volume path");

namespace {

// The result of the entry at which the decoder stopped in the middle of its data, or 0.
// After a failure the coded stream, the models and the window stand inside that entry,
// so any later entry would decode into garbage. One per process, like the decoder; Open
// clears it.
int32_t gDecodeFailure = 0;

int32_t RangeCode(int32_t index, int32_t entryCount) {
  return index == entryCount ? NoMoreEntries : BadIndex;
}

// The C run-time's case-insensitive comparison in its default locale: only A-Z and a-z
// are folded; every other byte must be equal.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool EqualIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
  return *a == *b;
}

// The index of the first record whose whole stored name equals fileName, or -1.
int32_t FindNamedEntry(ArchiveReader& reader, const char* fileName) {
  if (fileName == nullptr) return -1;
  ArchiveEntry entry;
  for (int32_t i = 0; i < reader.entryCount; ++i) {
    if (reader.GetEntry(i, entry) != Ok) return -1;
    if (EqualIgnoringAsciiCase(entry.name, fileName)) return i;
  }
  return -1;
}

}  // namespace

int32_t ArchiveReader::Open(const char* archivePath) {
  if (activeReader != nullptr) {
    status = ReaderBusy;
    OnError(ReaderBusy, nullptr);
    return status;
  }
  status = Ok;
  entries = nullptr;
  nextEntry = 0;
  gDecodeFailure = 0;
  activeReader = this;
  if (archivePath == nullptr) {
    status = NoArchiveName;
    OnError(NoArchiveName, nullptr);
    return status;
  }
  OpenStream(archivePath);
  status = StreamStatus();
  if (status != Ok) return status;  // the stream has reported it

  int32_t result = ReadArchiveHeader(*this);
  if (result == Ok) result = ReadFileTable(*this);
  if (result != Ok) {
    status = result;  // already reported by the format step
    return status;
  }
  if (windowBits < kMinWindowBits || windowBits > kMaxWindowBits) {
    // Refused before a window is asked for: too small a window breaks the decoder's flush
    // scheme, too large a one exceeds every offset. A stream that failed while the header
    // was read has reported that failure already; its zeros are not a second fault.
    status = StreamStatus();
    if (status != Ok) return Ok;
    status = BadArchive;
    OnError(BadArchive, nullptr);
    return status;
  }
  entryDecoder.Init(windowBits);
  // A stream failure while the table was read, or no window: Open itself succeeded, but
  // the reader is not usable and every later operation returns this status.
  status = entryDecoder.Status();
  return Ok;
}

void ArchiveReader::Close() {
  // The stream and the window belong to the registered reader only; a reader refused
  // with ReaderBusy holds neither and must not release them.
  if (activeReader != this) return;
  CloseStream();
  entryDecoder.FreeWindow();
  if (entries == nullptr) return;
  for (int32_t i = 0; i < entryCount; ++i) {
    platform::FreeHeap(entries[i].name);
    platform::FreeHeap(entries[i].comment);
  }
  platform::FreeHeap(entries);
  entries = nullptr;
}

int32_t ArchiveReader::GetEntry(int32_t index, ArchiveEntry& entry) {
  if (status != Ok) return status;
  if (index < 0 || index >= entryCount) {
    const int32_t code = RangeCode(index, entryCount);
    OnError(code, nullptr);
    return code;
  }
  entry = entries[index];
  return Ok;
}

int32_t ArchiveReader::Extract(int32_t index, const char* destDir, int32_t useStoredPaths) {
  if (status != Ok) return status;
  if (index >= entryCount) {
    const int32_t code = RangeCode(index, entryCount);
    OnError(code, nullptr);
    return code;
  }
  // Like status: the failure has been reported when it happened.
  if (gDecodeFailure != Ok) return gDecodeFailure;
  if (index == -1) {
    int32_t result = Ok;
    for (int32_t i = nextEntry; i < entryCount && result == Ok; ++i)
      result = Extract(i, destDir, useStoredPaths);
    if (result != Ok) OnError(result, nullptr);
    return result;
  }
  if (index < nextEntry) {
    OnError(BadIndex, nullptr);
    return BadIndex;
  }
  int32_t result;
  do {
    result = ExtractOrSkip(nextEntry == index, nextEntry, destDir, useStoredPaths);
    ++nextEntry;
  } while (nextEntry <= index && result == Ok);
  if (result != Ok) {
    gDecodeFailure = result;
    OnError(result, nullptr);
  }
  return result;
}

int32_t ArchiveReader::ExtractOrSkip(bool write, int32_t index, const char* destDir,
                                     int32_t useStoredPaths) {
  // Decoding needs the window and the stream position of exactly this entry.
  if (status != Ok) return status;
  if (index != nextEntry || index < 0 || index >= entryCount) return BadIndex;

  const ArchiveEntry& entry = entries[index];
  platform::FileHandle file = platform::kFileError;
  char path[kOutputPathSize];
  if (write) {
    // A name that would leave destDir, or not fit, is refused without a message box:
    // nothing went wrong in the system, the archive asked for something it may not have.
    if (OutputPath(destDir, entry.name, useStoredPaths, path)) file = CreateOutputFile(path);
    // The entry is decoded all the same, so that the entries after it can be reached.
    if (file == platform::kFileError) RaiseError(CreateFileFailed, nullptr);
  }
  const int32_t result = entryDecoder.DecodeEntry(file, static_cast<int32_t>(entry.size),
                                                  write ? Extracting : Skipping, entry.name);
  if (file == platform::kFileError) return result;
  FinishOutputFile(file, entry.dosDate, entry.dosTime);
  if (result != Ok) RemoveOutputFile(path);
  return result;
}

int32_t ArchiveReader::DecodeNext(platform::FileHandle file) {
  if (status != Ok) return status;
  if (gDecodeFailure != Ok) return gDecodeFailure;
  if (nextEntry < 0 || nextEntry >= entryCount) return RangeCode(nextEntry, entryCount);
  const ArchiveEntry& entry = entries[nextEntry];
  const int32_t notice = file == platform::kFileError ? Skipping : Extracting;
  const int32_t result =
      entryDecoder.DecodeEntry(file, static_cast<int32_t>(entry.size), notice, entry.name);
  ++nextEntry;
  if (result != Ok) gDecodeFailure = result;
  return result;
}

bool ArchiveReader::ContinueAfterChecksumMismatch() {
  if (gDecodeFailure != ChecksumMismatch || StreamStatus() != Ok) return false;
  gDecodeFailure = Ok;
  return true;
}

const char* ArchiveReader::CurrentVolumeName() const { return volumeStream.volumePath; }
int32_t ArchiveReader::CurrentVolumeNumber() const { return volumeStream.volumeNumber; }

int32_t ExtractNamedFile(const char* archivePath, const char* destDir, const char* fileName) {
  ArchiveReader reader;
  const int32_t opened = reader.Open(archivePath);
  if (opened == ReaderBusy) return 0;  // nothing was acquired
  const int32_t index = opened == Ok ? FindNamedEntry(reader, fileName) : -1;
  const int32_t result = index >= 0 ? reader.Extract(index, destDir, 0) : NoMoreEntries;
  reader.Close();
  return result == Ok ? 1 : 0;
}

// The reader object: its three event operations (the only report channel of the stream,
// the decoder and the reader), the process-wide registration of the one open reader, and
// the operations that open an archive and extract its entries in table order.
#pragma once

#include <cstdint>

#include "archive/archive_entry.h"
#include "archive/status.h"
#include "codec/events.h"
#include "platform/platform.h"

// Room of the volume path that the question RetryVolume passes by reference: an answer
// may rewrite the path in place within these bytes, the NUL included.
inline constexpr int32_t kVolumePathRoom = 512;

class ArchiveReader {
 public:
  // Points the three event entry points (codec/events.h) at the forwarders to
  // activeReader; the reader starts empty and unregistered.
  ArchiveReader();
  // Not virtual: readers are never deleted through a base pointer. Ends the registration
  // as activeReader if this reader holds it.
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Events, in the order of their virtual slots. detail is null or a name reference: the
  // address of a variable that holds the address of a NUL-terminated text. The answer
  // counts only for the query RetryVolume (non-zero: try again).
  virtual int32_t OnError(int32_t code, void* detail);
  virtual void OnStatus(int32_t notice, const char* name);
  // 0 stops the current entry with Aborted.
  virtual int32_t OnProgress(int32_t done, int32_t total);

  int32_t Open(const char* archivePath);
  void Close();
  int32_t GetEntry(int32_t index, ArchiveEntry& entry);
  // index -1 extracts every entry from nextEntry on.
  int32_t Extract(int32_t index, const char* destDir, int32_t useStoredPaths);
  int32_t ExtractOrSkip(bool write, int32_t index, const char* destDir, int32_t useStoredPaths);

  // For hosts that place the output themselves: decodes the entry at nextEntry into file,
  // an open handle, or with kFileError into nothing while still checking it, and moves
  // nextEntry on, failed or not. After a failure the decoder stands inside that entry:
  // this and Extract then return the failure without decoding. The failure reaches
  // OnError from where it happened; it is not raised a second time here.
  int32_t DecodeNext(platform::FileHandle file);
  // Lets DecodeNext go on after an entry that failed only its checksum, for hosts that
  // salvage what they can. A mismatch is found after the entry's last step and its stored
  // checksum have been read, so the decoder then stands exactly at the start of the next
  // entry's data, with the window, the models and the interval as the entry left them:
  // where the damage lay in raw bits (an offset's extra bits, a stored checksum) the
  // entries after it decode correctly, and their own checksums tell which did. False, and
  // nothing changed, after any other failure (the decoder stopped inside its entry) or
  // when the stream has failed (it delivers only zeros).
  bool ContinueAfterChecksumMismatch();
  // The path of the volume the stream reads from, or last tried to open, and its number
  // in the chain (1 for the first). Empty and 0 before Open.
  const char* CurrentVolumeName() const;
  int32_t CurrentVolumeNumber() const;

  int32_t status = 0;
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  int32_t entryCount = 0;
  uint32_t windowBits = 0;
  int32_t nextEntry = 0;
  ArchiveEntry* entries = nullptr;
};

// The one reader that receives the events of the stream and the decoder, or null.
extern ArchiveReader* activeReader;

// Opens archivePath, extracts the first entry whose whole stored name equals fileName
// without regard to ASCII case into destDir (stored directories dropped), closes again.
// 1 when extracted, else 0.
int32_t ExtractNamedFile(const char* archivePath, const char* destDir, const char* fileName);

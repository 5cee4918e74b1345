// The reader's input end: reads the archive's volumes one after the other into one
// buffer, checks and drops each follow-on volume's number, and hands each buffer to the
// codec's byte window. Failures are sticky: once the window's status is set every
// further byte is 0, the window no longer calls back here, and no event comes except the
// closing notice.
#include "archive/volume_stream.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#include "codec/events.h"
#include "codec/status.h"

const VolumeSource kVolumeFiles = {platform::OpenForReading, platform::ReadBytes,
                                   platform::CloseFile};
VolumeStream volumeStream;

namespace {

// Whole buffers of 16 KB keep the reads (and notices 0) few; when memory is short the
// stream takes the largest multiple of 2048 it can get rather than failing at once.
constexpr int32_t kFullBufferSize = 16384;
constexpr int32_t kBufferStep = 2048;
// Archive paths must stay below 256 bytes, so that the path plus the longest volume
// suffix always fits volumePath: ".65536" is the last name ever formed, as the stored
// 16-bit number of that volume can never match. Only a retry handler's rewrite can come
// near the 512 bytes.
constexpr size_t kMaxArchivePath = 255;
// Each follow-on volume opens with its own number, u16 little-endian.
constexpr int32_t kVolumeNumberSize = 2;

void Fail(int32_t code) {
  FailInput(code);
  RaiseError(code, nullptr);
}

void Notice(int32_t notice) { RaiseStatus(notice, FileNamePart(volumeStream.volumePath)); }

// Tries 16384, 14336, ... 2048 bytes; false when not even 2048 can be had.
bool AllocateBuffer() {
  VolumeStream& s = volumeStream;
  for (s.bufferSize = kFullBufferSize; s.bufferSize > 0; s.bufferSize -= kBufferStep) {
    s.buffer = static_cast<uint8_t*>(platform::AllocLocal(static_cast<uint32_t>(s.bufferSize)));
    if (s.buffer) return true;
  }
  return false;
}

void FailToOpen(char** pathReference) {
  FailInput(VolumeOpenFailed);
  RaiseError(VolumeOpenFailed, pathReference);
}

}  // namespace

void SetVolumeSource(const VolumeSource& source) {
  assert(volumeStream.handle == platform::kFileError && volumeStream.buffer == nullptr);
  volumeStream.source = &source;
}

void OpenStream(const char* path) {
  assert(path != nullptr);
  VolumeStream& s = volumeStream;
  if (std::strlen(path) > kMaxArchivePath || !AllocateBuffer()) {
    Fail(OutOfMemory);
    return;
  }
  std::memcpy(s.volumePath, path, std::strlen(path) + 1);
  StartInput(RefillBuffer);
  s.volumeNumber = 1;
  OpenVolume();
  if (StreamStatus() != Ok) return;
  PrimeRegister();  // the first byte read makes the first read of the volume
}

// The window calls this only while the status is 0; after a failure it delivers zeros
// without asking.
uint8_t RefillBuffer() {
  VolumeStream& s = volumeStream;
  ByteWindow& w = byteWindow;
  assert(w.status == Ok);
  Notice(ReadingVolume);
  const int32_t n = s.source->read(s.handle, s.buffer, static_cast<uint32_t>(s.bufferSize));
  if (n < 0) {
    Fail(ReadFailed);
    return 0;
  }
  if (n == 0) {
    // A follow-on volume that holds only its number has nothing to deliver: pass on to
    // the next one rather than hand out a byte that was never read.
    do {
      NextVolume();
      if (w.status != Ok) return 0;
    } while (w.bytesLeft == 0);
  } else {
    w.cursor = s.buffer;
    w.bytesLeft = n;
  }
  --w.bytesLeft;
  return *w.cursor++;
}

void OpenVolume() {
  VolumeStream& s = volumeStream;
  if (StreamStatus() != Ok) return;
  Notice(OpeningVolume);  // once per volume, however many attempts follow
  // The name reference handed to the retry query: the handler may rewrite the text in
  // place (another drive, say), and the next attempt opens whatever it then holds.
  char* pathReference = s.volumePath;
  for (;;) {
    s.handle = s.source->open(s.volumePath);
    if (s.handle != platform::kFileError) return;
    if (RaiseError(RetryVolume, &pathReference) == 0) break;
    s.volumePath[sizeof s.volumePath - 1] = '\0';  // a handler that filled it stays bounded
  }
  FailToOpen(&pathReference);
}

void CloseVolume() {
  VolumeStream& s = volumeStream;
  Notice(ClosingVolume);  // also when no volume is open
  if (s.handle != platform::kFileError) {
    s.source->close(s.handle);
    s.handle = platform::kFileError;
  }
}

void NextVolume() {
  VolumeStream& s = volumeStream;
  assert(StreamStatus() == Ok);
  CloseVolume();
  ++s.volumeNumber;
  // Only a retry handler that filled volumePath to near its 512 bytes leaves no room.
  if (!FollowerName(s.volumePath, s.volumeNumber, s.volumePath, sizeof s.volumePath)) {
    char* pathReference = s.volumePath;
    FailToOpen(&pathReference);
    return;
  }
  OpenVolume();
  if (StreamStatus() != Ok) return;
  // The first read of a follow-on volume has no notice 0 of its own.
  const int32_t n = s.source->read(s.handle, s.buffer, static_cast<uint32_t>(s.bufferSize));
  if (n < kVolumeNumberSize) {
    Fail(ReadFailed);
    return;
  }
  // Volume numbers are stored in 16 bits, so a chain ends at volume 65535 at the latest.
  const int32_t storedNumber = s.buffer[0] | (s.buffer[1] << 8);
  if (storedNumber != s.volumeNumber) {
    Fail(BadArchive);
    return;
  }
  byteWindow.cursor = s.buffer + kVolumeNumberSize;
  byteWindow.bytesLeft = n - kVolumeNumberSize;
}

void CloseStream() {
  VolumeStream& s = volumeStream;
  CloseVolume();
  if (s.buffer) {
    platform::FreeLocal(s.buffer);
    s.buffer = nullptr;
  }
  DetachInput();  // nothing may be delivered from the freed buffer
}

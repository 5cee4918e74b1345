// The volume chain (install.q, install.002, ...): reads the archive's volumes one after
// the other into one buffer and is the refill source of the codec's byte window, from
// which the bit register, and through it the file table and the decoder, read. It exists
// once per process and serves the one active reader.
#pragma once

#include <cstdint>

#include "archive/volume_names.h"
#include "codec/bit_input.h"
#include "platform/platform.h"

// Where the volumes come from: files through the platform layer, which the program
// always reads, or anything else that opens a volume by its path, reads it in pieces and
// closes it with the same results (tests and fuzzing read volumes held in memory).
struct VolumeSource {
  // A handle, or kFileError when the volume cannot be opened.
  platform::FileHandle (*open)(const char* path);
  // Up to count bytes: the number read, 0 at the end of the volume, or kFileError.
  int32_t (*read)(platform::FileHandle volume, void* buffer, uint32_t count);
  void (*close)(platform::FileHandle volume);
};
extern const VolumeSource kVolumeFiles;

struct VolumeStream {
  platform::FileHandle handle = platform::kFileError;
  int32_t volumeNumber = 0;
  char volumePath[512] = {};
  // The window (cursor, bytesLeft) and the sticky status (0, or the first failure: 1, 3,
  // 7 or 9) are the codec's byteWindow, which this buffer fills.
  uint8_t* buffer = nullptr;
  int32_t bufferSize = 0;
  const VolumeSource* source = &kVolumeFiles;
};
extern VolumeStream volumeStream;

// The source of the volumes from the next OpenStream on; kVolumeFiles until changed.
// REQUIRES: no stream open. source must outlive its use.
void SetVolumeSource(const VolumeSource& source);

// On success the first three bytes are in the bit register; StreamStatus() tells.
void OpenStream(const char* path);
void CloseStream();
// The window's refill source: reads the next buffer or passes to the next volume.
uint8_t RefillBuffer();
void OpenVolume();
void CloseVolume();
void NextVolume();

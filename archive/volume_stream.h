// The byte input over the volume chain (install.q, install.002, ...) and the 32-bit bit
// register it feeds. Every consumer (file table, range decoder, raw bit fields) takes
// its input through the register, so the stream is consumed strictly in order. Both
// exist once per process and serve the one active reader.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct VolumeStream {
  platform::FileHandle handle = platform::kFileError;
  int32_t volumeNumber = 0;
  char volumePath[512] = {};
  uint8_t* buffer = nullptr;
  int32_t bufferSize = 0;
  const uint8_t* cursor = nullptr;
  // Bytes after cursor still to deliver; decremented before every delivery, so a
  // negative value calls for a refill.
  int32_t bytesLeft = 0;
  int32_t status = 0;  // sticky: 0, or the first failure (1, 3, 7 or 9)
};
extern VolumeStream volumeStream;

void OpenStream(const char* path);
int32_t StreamStatus();
void CloseStream();
// The slow path of NextByte: reads the next buffer or passes to the next volume.
uint8_t RefillBuffer();
void OpenVolume();
void CloseVolume();
void NextVolume();

inline uint8_t NextByte() {
  if (--volumeStream.bytesLeft >= 0) return *volumeStream.cursor++;
  return RefillBuffer();
}

// R: bits 31..16 codeWord (the range decoder's code value, oldest bit on top), bits
// 15..8 queue (the next stream bits), bits 7..0 sentinel (one set bit counting shifts
// since queue was loaded; when a shift clears it, queue is used up).
struct BitRegister {
  uint32_t R = 0;
};
extern BitRegister bitRegister;

inline uint16_t CodeWord() { return static_cast<uint16_t>(bitRegister.R >> 16); }
inline void Reload() {
  bitRegister.R = (bitRegister.R & 0xFFFF0000u) | (static_cast<uint32_t>(NextByte()) << 8) | 1u;
}
// Shifts the next stream bit into bit 0 of codeWord.
inline void ShiftCode() {
  bitRegister.R <<= 1;
  if ((bitRegister.R & 0xFFu) == 0) Reload();
}
// Correct only while the register is byte-aligned (from OpenStream until the first
// ShiftCode or ReadBits).
void ReadBytes(void* destination, int32_t count);
// The next count (0..32) stream bits after codeWord, first bit highest; codeWord stays.
uint32_t ReadBits(int32_t count);

// Everything after the last '\' or ':' that comes before the first space.
const char* FileNamePart(const char* path);
// After the first '.' of the file-name part, or the end of the text.
const char* ExtensionPart(const char* path);

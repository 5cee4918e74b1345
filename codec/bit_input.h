// The decoder's input: a window of bytes over whatever feeds it, with the input's sticky
// status, and the 32-bit bit register the window feeds. The file table, the range
// decoder and the raw bit fields all read through the register, so the input is
// consumed strictly in order. The source behind the window (the archive's volume chain)
// plugs in as the refill; both exist once per process.
#pragma once

#include <cstdint>

// Called when the window is used up: makes the next bytes the window (cursor, bytesLeft)
// and returns the first of them, advancing past it; or sets status, raises the failure
// and returns 0. Called only while status is 0.
using RefillSource = uint8_t (*)();

struct ByteWindow {
  const uint8_t* cursor = nullptr;
  // Bytes after cursor still to deliver; decremented before every delivery, so a
  // negative value calls for a refill.
  int32_t bytesLeft = 0;
  // Sticky: 0, or the first failure of the input. From then on every byte is 0.
  int32_t status = 0;
  RefillSource refill = nullptr;
};
extern ByteWindow byteWindow;

// An empty window with status 0 in front of refill, which the first byte read calls.
void StartInput(RefillSource refill);
// Sets the input's status to a failure; the source raises its event. The source reads
// nothing once its input has failed, so the first failure is the one kept, until the
// next StartInput.
void FailInput(int32_t code);
// Nothing more is delivered from the window: its source has let go of the bytes.
void DetachInput();
int32_t StreamStatus();

// The slow path of NextByte: zeros once the input has failed, else the source's refill.
uint8_t RefillWindow();
inline uint8_t NextByte() {
  if (--byteWindow.bytesLeft >= 0) return *byteWindow.cursor++;
  return RefillWindow();
}

// The slow path of a byte fetch by a decoder that holds the window's position in locals:
// it stores the position, refills (which may raise events and pass to the next volume)
// and returns where the window then stands. Given values rather than the addresses of
// the locals, so that they can stay in registers. Only the window is stored: the events
// concern the source, and the register is halfway through a shift at this point anyway.
struct RefilledInput {
  const uint8_t* cursor;
  int32_t bytesLeft;
  uint8_t byte;
};
RefilledInput RefillFromLocals(const uint8_t* cursor, int32_t bytesLeft);

// R: bits 31..16 codeWord (the range decoder's code value, oldest bit on top), bits
// 15..8 queue (the next input bits), bits 7..0 sentinel (one set bit counting shifts
// since queue was loaded; when a shift clears it, queue is used up).
struct BitRegister {
  uint32_t R = 0;
};
extern BitRegister bitRegister;

inline uint16_t CodeWord() { return static_cast<uint16_t>(bitRegister.R >> 16); }
inline void Reload() {
  bitRegister.R = (bitRegister.R & 0xFFFF0000u) | (static_cast<uint32_t>(NextByte()) << 8) | 1u;
}
// Two bytes of codeWord, one of queue: the register is byte-aligned with sentinel 1.
void PrimeRegister();
// Shifts the next input bit into bit 0 of codeWord.
inline void ShiftCode() {
  bitRegister.R <<= 1;
  if ((bitRegister.R & 0xFFu) == 0) Reload();
}
// Correct only while the register is byte-aligned (from PrimeRegister until the first
// ShiftCode or ReadBits).
void ReadBytes(void* destination, int32_t count);
// The next count (0..32) input bits after codeWord, first bit highest; codeWord stays.
uint32_t ReadBits(int32_t count);

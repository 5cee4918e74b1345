// The window's slow path and the register's whole-byte and raw-bit reads. A failure of
// the input is sticky: once status is set every further byte is 0 and the source is not
// asked again, so the decoder runs on over zero bits until its next checkpoint.
#include "codec/bit_input.h"

#include <cassert>

#include "codec/status.h"

ByteWindow byteWindow;
BitRegister bitRegister;

void StartInput(RefillSource refill) {
  assert(refill != nullptr);
  byteWindow.cursor = nullptr;
  byteWindow.bytesLeft = 0;
  byteWindow.status = Ok;
  byteWindow.refill = refill;
}

void FailInput(int32_t code) { byteWindow.status = code; }

void DetachInput() {
  byteWindow.cursor = nullptr;
  byteWindow.bytesLeft = 0;
}

int32_t StreamStatus() { return byteWindow.status; }

uint8_t RefillWindow() {
  if (byteWindow.status != Ok || byteWindow.refill == nullptr) {
    // Nothing is buffered after a failure; holding bytesLeft at 0 keeps the endless
    // stream of zeros from running the counter down past INT32_MIN.
    byteWindow.bytesLeft = 0;
    return 0;
  }
  return byteWindow.refill();
}

RefilledInput RefillFromLocals(const uint8_t* cursor, int32_t bytesLeft) {
  byteWindow.cursor = cursor;
  byteWindow.bytesLeft = bytesLeft;
  const uint8_t byte = RefillWindow();
  return RefilledInput{byteWindow.cursor, byteWindow.bytesLeft, byte};
}

void PrimeRegister() {
  bitRegister.R = static_cast<uint32_t>(NextByte()) << 24;
  bitRegister.R |= static_cast<uint32_t>(NextByte()) << 16;
  Reload();
}

void ReadBytes(void* destination, int32_t count) {
  assert((bitRegister.R & 0xFFu) == 1u && "ReadBytes needs a byte-aligned register");
  auto* out = static_cast<uint8_t*>(destination);
  for (int32_t i = 0; i < count; ++i) {
    out[i] = static_cast<uint8_t>(bitRegister.R >> 24);
    bitRegister.R <<= 8;  // queue moves into the low half of codeWord
    Reload();
  }
}

uint32_t ReadBits(int32_t count) {
  assert(count >= 0 && count <= 32);
  uint32_t value = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t low = bitRegister.R & 0xFFFFu;
    value = (value << 1) | (low >> 15);
    // Only queue and sentinel shift; codeWord stays as it is.
    bitRegister.R = (bitRegister.R & 0xFFFF0000u) | ((low << 1) & 0xFFFFu);
    if ((bitRegister.R & 0xFFu) == 0) Reload();
  }
  return value;
}

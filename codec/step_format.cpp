// The step format's tables and the entry checksum, shared by the encoder and the decoder.
#include "codec/step_format.h"

#include <bit>
#include <cstring>

const uint8_t lengthExtraBits[kLengthSlots] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                               3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint8_t positionExtraBits[kPositionSlots] = {
    0, 0, 0, 0, 1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  9,
    9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19};

namespace {

uint64_t LoadLittleEndian64(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

void FillBaseTable(const uint8_t* extraBits, int32_t count, int32_t* base) {
  base[0] = 0;
  for (int32_t k = 1; k < count; ++k) base[k] = base[k - 1] + (int32_t{1} << extraBits[k - 1]);
}

int32_t CountPositionSlots(const int32_t* positionBase, int32_t windowSize, int32_t reach) {
  int32_t count = 0;
  while (count < kPositionSlots && positionBase[count] < windowSize &&
         positionBase[count] < reach) {
    ++count;
  }
  return count;
}

namespace {

// Eight bytes b0..b7 folded at once. XOR distributes over the rotations, so the checksum
// becomes rotl(checksum, 8) XOR the sum of rotl(bk, 8 - k); a byte rotated by 1..8 bits
// within 16 never reaches the top, so each rotation is a plain shift. Pairs of bytes
// (lo, hi) = (b2j, b2j+1) contribute (lo << 8 ^ hi << 7) >> 2j, worked out for all four
// 16-bit lanes of the word at once.
uint32_t FoldWord(uint32_t sum, uint64_t word) {
  // Each lane: lo << 8 and hi << 7; (word >> 1) carries the next lane's lowest bit
  // into bit 15, which the mask drops.
  const uint64_t lanes =
      ((word << 8) & 0xFF00FF00FF00FF00u) ^ ((word >> 1) & 0x7F807F807F807F80u);
  const uint32_t spread = static_cast<uint32_t>((lanes & 0xFFFFu) ^ ((lanes >> 18) & 0x3FFFu) ^
                                                ((lanes >> 36) & 0x0FFFu) ^ (lanes >> 54));
  return (((sum << 8) | (sum >> 8)) & 0xFFFFu) ^ spread;
}

}  // namespace

// Sixteen bytes rotate the checksum by 16 bits, back to where it stood, so a block of 16
// bytes only XORs into it a value that is linear in the block's bytes: the fold of the
// XOR of all the blocks equals the XOR of their folds. The blocks of the span are
// therefore XORed together first, two 64-bit words each, and folded once (with no block
// the two zero words fold to the checksum itself). 3.5 instructions a byte with every
// word folded, 0.5 this way (callgrind); the rest of the span is folded a word and then
// a byte at a time.
uint16_t FoldChecksum(uint16_t checksum, const uint8_t* data, size_t count) {
  uint64_t first = 0;   // bytes 0..7 of every block, XORed
  uint64_t second = 0;  // bytes 8..15
  size_t k = 0;
  for (; k + 16 <= count; k += 16) {
    first ^= LoadLittleEndian64(data + k);
    second ^= LoadLittleEndian64(data + k + 8);
  }
  uint32_t sum = FoldWord(FoldWord(checksum, first), second);
  if (k + 8 <= count) {
    sum = FoldWord(sum, LoadLittleEndian64(data + k));
    k += 8;
  }
  for (; k < count; ++k) {
    sum ^= data[k];
    sum = ((sum << 1) | (sum >> 15)) & 0xFFFFu;
  }
  return static_cast<uint16_t>(sum);
}

// The unit between the LZ77 parser and the step encoder: a literal or a match, with the
// format's limits on how far back each match kind may reach. Any parser that keeps to
// these limits can feed the step encoder.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "codec/step_format.h"

// A literal (length 1; the byte is taken from the data) or a match of length 3..259
// copying from offset bytes back.
struct LzStep {
  int32_t length;
  int32_t offset;  // 0 for a literal
};

// The farthest offset a match of this length may have. Offsets equal to windowSize are
// allowed: the decoder then copies the byte it is about to overwrite.
inline int32_t MaxMatchOffset(int32_t length, int32_t windowSize) {
  if (length == 3) return std::min(kMatch3Reach, windowSize);
  if (length == 4) return std::min(kMatch4Reach, windowSize);
  return windowSize;
}

// The position slot of an offset's value (offset - 1, below 2^21): the slot k with
// positionBase[k] <= value < positionBase[k + 1]. Slots 0..3 hold one value each; from
// slot 4 on, slots come in pairs per power of two, the bit below the top one choosing.
inline int32_t PositionSlot(uint32_t value) {
  if (value < 4) return static_cast<int32_t>(value);
  const int top = 31 - std::countl_zero(value);
  return 2 * top + static_cast<int32_t>((value >> (top - 1)) & 1u);
}

// The length slot of a long match's value (length - 5, 0..254): slots 0..5 hold one value
// each, then four slots per extra bit count e = 1..5, whose group starts at 2^(e+2) - 2;
// 254 has slot 26 of its own.
inline int32_t LengthSlot(uint32_t value) {
  if (value < 6) return static_cast<int32_t>(value);
  if (value >= 254) return 26;
  const int e = 29 - std::countl_zero(value + 2);
  const uint32_t groupStart = (1u << (e + 2)) - 2;
  return 6 + 4 * (e - 1) + static_cast<int32_t>((value - groupStart) >> e);
}

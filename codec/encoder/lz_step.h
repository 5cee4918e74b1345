// The unit between the LZ77 parser and the step encoder: a literal or a match, with the
// format's limits on how far back each match kind may reach. Any parser that keeps to
// these limits can feed the step encoder.
#pragma once

#include <algorithm>
#include <cstdint>

#include "codec/entry_decoder.h"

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

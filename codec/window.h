// The sliding window the steps are expanded into: windowSize bytes (a power of two,
// 2^kMinWindowBits..2^kMaxWindowBits), windowMask = windowSize - 1, and windowPos, where
// the next byte goes; positions wrap through the mask. A match copies from offset bytes
// back, up to windowSize, so the window holds every byte a step may still refer to. The
// entry decoder owns it and writes it out; the loops of steps fill it.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/hot.h"

// Copies length bytes from offset bytes back, ascending, and returns the new position:
// the match copy on a window position held in a local. Source before destination
// without a wrap (the common case) copies in blocks of 8 when the offset allows it:
// every block then reads bytes that are already final, exactly as the byte-by-byte copy
// does, also when source and destination overlap. Nothing is written past the match's
// last byte: the byte after it may still be read by a match of offset windowSize. The
// blocks save 3% of the step loop's CPU time; two 4-byte copies for matches of 4..7
// bytes saved 1% more and were left out.
QCODEC_HOT int32_t CopyMatchInWindow(uint8_t* window, int32_t windowPos, int32_t windowMask,
                                     int32_t offset, int32_t length) {
  const int32_t source = (windowPos - offset) & windowMask;
  if (source < windowPos && windowPos + length <= windowMask + 1) {
    uint8_t* to = window + windowPos;
    const uint8_t* from = window + source;
    if (windowPos - source >= 8 && length >= 8) {
      int32_t k = 0;
      for (; k + 8 <= length; k += 8) std::memcpy(to + k, from + k, 8);
      // The last block may overlap the one before; it rewrites final bytes with themselves.
      std::memcpy(to + length - 8, from + length - 8, 8);
    } else {
      for (int32_t k = 0; k < length; ++k) to[k] = from[k];
    }
    return (windowPos + length) & windowMask;
  }
  // A wrap, or a source ahead of the destination (reached around the window's end).
  int32_t from = source;
  for (int32_t k = 0; k < length; ++k) {
    window[windowPos] = window[from];
    windowPos = (windowPos + 1) & windowMask;
    from = (from + 1) & windowMask;
  }
  return windowPos;
}

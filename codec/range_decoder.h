// The decoding half of the 16-bit range coder and the adaptive frequency models it
// decodes from. The code value is codeWord of the bit register; renormalisation shifts
// input bits into it as single ShiftCodes would (decode_kernel.h does the work).
#pragma once

#include <cstdint>

struct ModelEntry {
  uint16_t cumFreq;  // cumulative frequency; strictly decreasing, 0 at entry symbolCount
  uint16_t symbol;
};

struct AdaptiveModel {
  static constexpr int kMaxSymbols = 64;
  static constexpr uint16_t kRescaleLimit = 3800;  // total above this halves or rebuilds
  static constexpr uint16_t kIncrement = 8;

  int32_t symbolCount = 0;
  int32_t rescaleCountdown = 0;  // rescales until the next rebuild: 4, then 50
  ModelEntry entries[kMaxSymbols + 1] = {};

  // Every symbol firstSymbol.. gets frequency 1; entry 0 holds the lowest value.
  void Init(int32_t symbolCount, int32_t firstSymbol);
  void Rescale();
};

struct RangeDecoder {
  uint16_t low = 0;
  uint16_t high = 0xFFFF;  // inclusive

  void Start();
  int DecodeSymbol(AdaptiveModel& model);
};
extern RangeDecoder rangeDecoder;

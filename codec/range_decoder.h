// The decoding half of the 16-bit range coder and the adaptive frequency models it
// decodes from. The code value is codeWord of the bit register; renormalisation shifts
// input bits into it as single ShiftCodes would (decode_kernel.h does the work).
#pragma once

#include <cstdint>

#include "codec/adaptive_model.h"

struct RangeDecoder {
  uint16_t low = 0;
  uint16_t high = 0xFFFF;  // inclusive

  void Start();
  int DecodeSymbol(AdaptiveModel& model);
};
extern RangeDecoder rangeDecoder;

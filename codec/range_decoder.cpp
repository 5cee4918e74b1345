// The decoding half of the 16-bit range coder: one symbol at a time from an adaptive
// model, reading code bits from the bit register's codeWord. Every rounding and the +8
// increment decide how all later symbols decode, so each is reproduced exactly; the
// models rescale in adaptive_model.cpp, as the encoder's do.
#include "codec/range_decoder.h"

RangeDecoder rangeDecoder;

void RangeDecoder::Start() {
  low = 0;
  high = 0xFFFF;
}

int RangeDecoder::DecodeSymbol(AdaptiveModel& model) {
  LocalState state = LocalState::Load();
  const int symbol = state.DecodeSymbol<ScalarSearch>(model);
  state.Store();
  return symbol;
}

// The first index i in 1..n whose cumFreq is at or below target, both as signed 16-bit
// numbers. Entry n (cumFreq 0) qualifies unless target is negative, which only damaged
// input gives (codeWord below low); the search then stops at n all the same, so it never
// reads outside the model and decodes the symbol of entry n - 1. The entry's checksum
// reports the damage.
int32_t FindAndUpdateDamaged(AdaptiveModel& model, uint32_t codeOffset, uint32_t range) {
  const uint32_t total = model.entries[0].cumFreq;
  // Modulo 2^32 throughout, as the stored data were made.
  const uint32_t quotient = ((codeOffset + 1) * total - 1) / range;
  const auto target = static_cast<int16_t>(static_cast<uint16_t>(quotient));
  const int32_t n = model.symbolCount;
  int32_t i = 1;
  while (i < n && static_cast<int16_t>(model.entries[i].cumFreq) > target) ++i;
  for (int32_t k = 0; k < i; ++k) model.entries[k].cumFreq += AdaptiveModel::kIncrement;
  return i;
}

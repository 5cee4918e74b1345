// The step kinds as symbols: selector 0..3 for a literal (its top two bits pick the
// literal model), 4 and 5 for matches of length 3 and 4, 6 for 5..259 with a length slot.
// Models start exactly as the decoder's Init sets them up.
#include "codec/encoder/step_encoder.h"

#include <algorithm>
#include <cassert>

namespace {

inline constexpr int kSelectorMatch3 = 4;
inline constexpr int kSelectorMatch4 = 5;
inline constexpr int kSelectorLong = 6;

// The slot k with base[k] <= value < base[k + 1]: the last base at or below value.
int32_t SlotOf(const int32_t* base, int32_t count, int32_t value) {
  return static_cast<int32_t>(std::upper_bound(base, base + count, value) - base) - 1;
}

}  // namespace

StepEncoder::StepEncoder(uint32_t windowBits) : windowSize_(int32_t{1} << windowBits) {
  assert(windowBits >= kMinWindowBits && windowBits <= kMaxWindowBits);
  FillBaseTable(lengthExtraBits, kLengthSlots, lengthBase_);
  FillBaseTable(positionExtraBits, kPositionSlots, positionBase_);
  selectorModel_.Init(7, 0);
  for (int32_t k = 0; k < 4; ++k) literalModels_[k].Init(64, 64 * k);
  lengthModel_.Init(kLengthSlots, 0);
  positionModel3_.Init(CountPositionSlots(positionBase_, windowSize_, kMatch3Reach), 0);
  positionModel4_.Init(CountPositionSlots(positionBase_, windowSize_, kMatch4Reach), 0);
  positionModelLong_.Init(CountPositionSlots(positionBase_, windowSize_, INT32_MAX), 0);
}

void StepEncoder::Literal(uint8_t byte) {
  coder_.Encode(selectorModel_, byte >> 6);
  coder_.Encode(literalModels_[byte >> 6], byte);
}

void StepEncoder::Match(int32_t length, int32_t offset) {
  assert(length >= 3 && length <= kMaxMatch);
  assert(offset >= 1 && offset <= MaxMatchOffset(length, windowSize_));
  if (length == 3) {
    coder_.Encode(selectorModel_, kSelectorMatch3);
    Offset(positionModel3_, offset);
  } else if (length == 4) {
    coder_.Encode(selectorModel_, kSelectorMatch4);
    Offset(positionModel4_, offset);
  } else {
    coder_.Encode(selectorModel_, kSelectorLong);
    const int32_t value = length - kMinLongMatch;
    const int32_t slot = SlotOf(lengthBase_, kLengthSlots, value);
    coder_.Encode(lengthModel_, slot);
    coder_.PutRawBits(static_cast<uint32_t>(value - lengthBase_[slot]), lengthExtraBits[slot]);
    Offset(positionModelLong_, offset);
  }
}

void StepEncoder::Offset(AdaptiveModel& model, int32_t offset) {
  const int32_t value = offset - 1;
  const int32_t slot = SlotOf(positionBase_, kPositionSlots, value);
  assert(slot < model.symbolCount);
  coder_.Encode(model, slot);
  coder_.PutRawBits(static_cast<uint32_t>(value - positionBase_[slot]), positionExtraBits[slot]);
}

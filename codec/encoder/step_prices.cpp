// A symbol of frequency f out of total t costs log2(t / f) bits in an ideal coder; the
// 16-bit range coder comes close enough for choosing between parses. Extra bits are raw
// and cost one bit each.
#include "codec/encoder/step_prices.h"

#include <cmath>

namespace {

// kBit * log2(x) for x up to the largest total (3808), rounded.
class Log2Table {
 public:
  static constexpr uint32_t kSize = 4096;
  Log2Table() {
    // Starts at 1 because log2(0) has no finite value; value_[0] stays 0.
    for (uint32_t x = 1; x < kSize; ++x) {
      value_[x] = static_cast<uint32_t>(std::lround(std::log2(x) * StepPrices::kBit));
    }
  }
  uint32_t operator[](uint32_t x) const { return value_[x]; }

 private:
  uint32_t value_[kSize] = {};
};

// Built on the first call and shared by every StepPrices after that.
const Log2Table& Log2() {
  static const Log2Table table;
  return table;
}

}  // namespace

StepPrices::StepPrices(uint32_t windowBits) : models_(windowBits) { Refresh(); }

// Only the models move here; LiteralPrice and the other prices stay as they were until Refresh.
void StepPrices::Literal(uint8_t byte) {
  AdaptSink sink;
  WalkLiteral(models_, byte, sink);
}

void StepPrices::Match(int32_t length, int32_t offset) {
  AdaptSink sink;
  WalkMatch(models_, length, offset, sink);
}

// cumFreq falls from entry 0, which holds the total, so the difference between neighbours is a
// symbol's own frequency. With total 1024 and frequency 64 the price is 640 - 384 = 256, or 4
// bits.
void StepPrices::SymbolPrices(const AdaptiveModel& model, uint32_t* price) {
  const Log2Table& log2 = Log2();
  const uint32_t total = log2[model.entries[0].cumFreq];
  // Entries can be reordered, so the first symbol is derived from the end entry, whose symbol must
  // be first + symbolCount.
  const int first = model.entries[model.symbolCount].symbol - model.symbolCount;
  for (int32_t k = 0; k < model.symbolCount; ++k) {
    const uint32_t frequency = model.entries[k].cumFreq - model.entries[k + 1].cumFreq;
    price[model.entries[k].symbol - first] = total - log2[frequency];
  }
}

void StepPrices::Refresh() {
  SymbolPrices(models_.selector.model, selector_);
  for (int group = 0; group < 4; ++group) {
    uint32_t prices[64];
    SymbolPrices(models_.literals[group].model, prices);
    // The index is the byte itself: 0x85 is group 2, k 5, so 64 * 2 + 5 = 133. The selector's
    // price is already included.
    for (int k = 0; k < 64; ++k) literal_[64 * group + k] = selector_[group] + prices[k];
  }
  uint32_t slots[kLengthSlots];
  SymbolPrices(models_.length.model, slots);
  for (uint32_t value = 0; value <= kMaxMatch - kMinLongMatch; ++value) {
    const int32_t slot = LengthSlot(value);
    // No selector here: ForOffset puts it into matchLong, so the sum in MatchPrice counts it once.
    length_[value] = slots[slot] + lengthExtraBits[slot] * kBit;
  }
  SymbolPrices(models_.position3.model, position3_);
  SymbolPrices(models_.position4.model, position4_);
  SymbolPrices(models_.positionLong.model, positionLong_);
}

StepPrices::OffsetPrices StepPrices::ForOffset(int32_t offset) const {
  const auto value = static_cast<uint32_t>(offset - 1);
  const int32_t slot = PositionSlot(value);
  const uint32_t extra = positionExtraBits[slot] * kBit;
  OffsetPrices prices;
  prices.match3 = offset <= MaxMatchOffset(3, models_.windowSize)
                      ? selector_[kSelectorMatch3] + position3_[slot] + extra
                      : kNoPrice;
  prices.match4 = offset <= MaxMatchOffset(4, models_.windowSize)
                      ? selector_[kSelectorMatch4] + position4_[slot] + extra
                      : kNoPrice;
  // Unlike the two short kinds, this has no reach check; the offset must already be valid for a
  // long match.
  prices.matchLong = selector_[kSelectorLong] + positionLong_[slot] + extra;
  return prices;
}

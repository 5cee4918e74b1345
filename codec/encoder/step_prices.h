// What steps cost, for the optimal parse: a copy of the encoder's nine models, adapted
// with every step the parse hands to the encoder, so that it holds the frequencies the
// encoder will hold; from them, prices in 1/64 bit of every literal, length and position
// slot, refreshed when the parse asks.
#pragma once

#include <cstdint>

#include "codec/encoder/step_encoder.h"

class StepPrices {
 public:
  static constexpr uint32_t kBit = 64;  // price units per bit
  // Above any real price: a step the format cannot code.
  static constexpr uint32_t kNoPrice = 0x3FFFFFFF;

  // The prices of one offset for each match kind, ready for adding a length's.
  struct OffsetPrices {
    uint32_t match3;  // kNoPrice beyond the reach of length 3
    uint32_t match4;  // kNoPrice beyond the reach of length 4
    uint32_t matchLong;
  };

  explicit StepPrices(uint32_t windowBits);

  // The encoder's model updates for a step, without coding it.
  void Literal(uint8_t byte);
  void Match(int32_t length, int32_t offset);
  // Recomputes the price tables from the models as they now stand.
  void Refresh();

  uint32_t LiteralPrice(uint8_t byte) const { return literal_[byte]; }
  OffsetPrices ForOffset(int32_t offset) const;
  // REQUIRES: length 3..259.
  uint32_t MatchPrice(int32_t length, const OffsetPrices& offset) const {
    if (length == 3) return offset.match3;
    if (length == 4) return offset.match4;
    return offset.matchLong + LengthPrice(length);
  }
  // The length's part of a long match: slot and extra bits. REQUIRES: length 5..259.
  uint32_t LengthPrice(int32_t length) const { return length_[length - kMinLongMatch]; }

 private:
  struct AdaptSink {
    void Symbol(IndexedModel& model, int symbol) { AdaptModel(model, symbol); }
    void Raw(uint32_t, int) {}
  };
  // price[symbol - first symbol] for every symbol of the model.
  static void SymbolPrices(const AdaptiveModel& model, uint32_t* price);

  StepModels models_;
  uint32_t literal_[256];
  uint32_t length_[kMaxMatch - kMinLongMatch + 1];  // slot and extra bits, per length - 5
  uint32_t selector_[7];
  uint32_t position3_[kPositionSlots];
  uint32_t position4_[kPositionSlots];
  uint32_t positionLong_[kPositionSlots];
};

// Turns LZ steps into the coded stream: the selector, literal, length-slot and
// position-slot symbols of the nine adaptive models, with their extra bits and each
// entry's checksum as raw fields. Knows the format's step kinds, not how steps are found.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/encoder/lz_step.h"
#include "codec/encoder/range_encoder.h"
#include "codec/step_format.h"

// The nine adaptive models as the decoder's Init sets them up for a window, and the base
// tables of the slots.
struct StepModels {
  // windowBits in kMinWindowBits..kMaxWindowBits.
  explicit StepModels(uint32_t windowBits);

  int32_t windowSize;
  int32_t lengthBase[kLengthSlots];
  int32_t positionBase[kPositionSlots];
  IndexedModel selector;
  IndexedModel literals[4];
  IndexedModel length;
  IndexedModel position3;
  IndexedModel position4;
  IndexedModel positionLong;
};

// The symbols and raw fields of a step in the order the decoder takes them:
// sink.Symbol(model, symbol) and sink.Raw(value, bitCount). The coder and the parse's
// price model walk steps alike through these.
template <class Sink>
void WalkLiteral(StepModels& models, uint8_t byte, Sink& sink) {
  sink.Symbol(models.selector, byte >> 6);  // the top two bits pick the literal model
  sink.Symbol(models.literals[byte >> 6], byte);
}

// REQUIRES: length 3..259, offset 1..MaxMatchOffset(length, windowSize).
template <class Sink>
void WalkMatch(StepModels& models, int32_t length, int32_t offset, Sink& sink) {
  IndexedModel* positionModel = &models.positionLong;
  if (length == 3) {
    sink.Symbol(models.selector, kSelectorMatch3);
    positionModel = &models.position3;
  } else if (length == 4) {
    sink.Symbol(models.selector, kSelectorMatch4);
    positionModel = &models.position4;
  } else {
    sink.Symbol(models.selector, kSelectorLong);
    const auto value = static_cast<uint32_t>(length - kMinLongMatch);
    const int32_t slot = LengthSlot(value);
    sink.Symbol(models.length, slot);
    sink.Raw(value - static_cast<uint32_t>(models.lengthBase[slot]), lengthExtraBits[slot]);
  }
  const auto value = static_cast<uint32_t>(offset - 1);
  const int32_t slot = PositionSlot(value);
  sink.Symbol(*positionModel, slot);
  sink.Raw(value - static_cast<uint32_t>(models.positionBase[slot]), positionExtraBits[slot]);
}

class StepEncoder {
 public:
  // windowBits in kMinWindowBits..kMaxWindowBits.
  explicit StepEncoder(uint32_t windowBits) : models_(windowBits) {}

  void Literal(uint8_t byte);
  // REQUIRES: length 3..259, offset 1..MaxMatchOffset(length, windowSize).
  void Match(int32_t length, int32_t offset);
  // The 16 raw bits the decoder compares after an entry's last step.
  void EntryChecksum(uint16_t checksum) { coder_.PutRawBits(checksum, 16); }
  std::vector<uint8_t> Finish() { return coder_.Finish(); }

 private:
  struct CoderSink {
    RangeEncoder& coder;
    void Symbol(IndexedModel& model, int symbol) { coder.Encode(model, symbol); }
    void Raw(uint32_t value, int count) { coder.PutRawBits(value, count); }
  };

  StepModels models_;
  RangeEncoder coder_;
};

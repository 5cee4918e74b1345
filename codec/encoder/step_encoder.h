// Turns LZ steps into the coded stream: the selector, literal, length-slot and
// position-slot symbols of the nine adaptive models, with their extra bits and each
// entry's checksum as raw fields. Knows the format's step kinds, not how steps are found.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/encoder/lz_step.h"
#include "codec/encoder/range_encoder.h"
#include "codec/entry_decoder.h"

class StepEncoder {
 public:
  // windowBits in kMinWindowBits..kMaxWindowBits.
  explicit StepEncoder(uint32_t windowBits);

  void Literal(uint8_t byte);
  // REQUIRES: length 3..259, offset 1..MaxMatchOffset(length, windowSize).
  void Match(int32_t length, int32_t offset);
  // The 16 raw bits the decoder compares after an entry's last step.
  void EntryChecksum(uint16_t checksum) { coder_.PutRawBits(checksum, 16); }
  std::vector<uint8_t> Finish() { return coder_.Finish(); }

 private:
  void Offset(AdaptiveModel& model, int32_t offset);

  int32_t windowSize_;
  int32_t lengthBase_[kLengthSlots];
  int32_t positionBase_[kPositionSlots];
  AdaptiveModel selectorModel_;
  AdaptiveModel literalModels_[4];
  AdaptiveModel lengthModel_;
  AdaptiveModel positionModel3_;
  AdaptiveModel positionModel4_;
  AdaptiveModel positionModelLong_;
  RangeEncoder coder_;
};

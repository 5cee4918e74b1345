// The step kinds as symbols: selector 0..3 for a literal (its top two bits pick the
// literal model), 4 and 5 for matches of length 3 and 4, 6 for 5..259 with a length slot.
// Models start exactly as the decoder's Init sets them up.
#include "codec/encoder/step_encoder.h"

#include <cassert>

StepModels::StepModels(uint32_t windowBits) : windowSize(int32_t{1} << windowBits) {
  assert(windowBits >= kMinWindowBits && windowBits <= kMaxWindowBits);
  FillBaseTable(lengthExtraBits, kLengthSlots, lengthBase);
  FillBaseTable(positionExtraBits, kPositionSlots, positionBase);
  InitStepModels(positionBase, windowSize, selector, literals, length, position3, position4,
                 positionLong);
}

void StepEncoder::Literal(uint8_t byte) {
  CoderSink sink{coder_};
  WalkLiteral(models_, byte, sink);
}

void StepEncoder::Match(int32_t length, int32_t offset) {
  assert(length >= 3 && length <= kMaxMatch);
  assert(offset >= 1 && offset <= MaxMatchOffset(length, models_.windowSize));
  CoderSink sink{coder_};
  WalkMatch(models_, length, offset, sink);
}

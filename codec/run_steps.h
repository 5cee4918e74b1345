// The product's loop of steps, a template over the way a symbol is found in its model
// (ScalarSearch, or a vector search of the SSE2 or AVX2 path). Each path's loop is built
// in a file of its own, compiled for its instruction set (step_loop_portable.cpp,
// step_loop_sse2.cpp, step_loop_avx2.cpp); everything this header defines is inlined
// into it, so that no code for one instruction set can stand in for another's at link
// time. Only those files include it.
#pragma once

#include <cstdint>

#include "codec/range_decoder.h"
#include "codec/step_format.h"
#include "codec/step_loop.h"
#include "codec/window.h"

// The length of a step by its selector; the long kind's comes from its length slot.
inline constexpr int32_t kStepLengths[kSelectorSymbols] = {1, 1, 1, 1, 3, 4, 0};

// The product's loop of steps (a StepLoop) on Search's way through the models, with the
// hot state in locals (LocalState, range_decoder.h) from the call to the return, where
// it is stored back: the events of a flush or a report come from the driver, between two
// calls. Steps are consumed from the input in the order selector, length slot and its
// extra bits, position slot and its extra bits.
template <class Search>
StepStop RunSteps(StepState& s) {
  LocalState state = LocalState::Load();
  uint8_t* const window = s.window;
  const int32_t windowMask = s.windowMask;
  int32_t windowPos = s.windowPos;
  int32_t remaining = s.remaining;
  const int32_t flushThreshold = s.flushThreshold;
  uint16_t progressCountdown = s.progressCountdown;
  AdaptiveModel* const secondModels[kSelectorSymbols] = {
      &s.literalModels[0], &s.literalModels[1], &s.literalModels[2], &s.literalModels[3],
      &s.positionModel3,   &s.positionModel4,   &s.positionModelLong};
  const auto stop = [&](StepStop reason) {
    state.Store();
    s.windowPos = windowPos;
    s.remaining = remaining;
    s.progressCountdown = progressCountdown;
    return reason;
  };

  while (remaining > 0) {
    if (--progressCountdown == 0) return stop(StepStop::kProgressDue);
    const int selector = state.template DecodeSymbol<Search, kSelectorSymbols>(s.selectorModel);
    // The selector picks the second symbol's model and the length through tables: the
    // only branch before the second symbol is the one for the long kind (a quarter of
    // the steps or fewer), not a chain of three on a selector no predictor can foresee.
    int32_t length = kStepLengths[selector];
    if (selector == kSelectorLong) {
      const int slot = state.template DecodeSymbol<Search, kLengthSlots>(s.lengthModel);
      length = s.lengthBase[slot] + static_cast<int32_t>(state.ReadBits(lengthExtraBits[slot])) +
               kMinLongMatch;
    }
    AdaptiveModel* const model = secondModels[selector];
    // One place for the second symbol keeps a single copy of the inlined decode. The
    // selector and the length slot have a fixed span (one and four blocks of 8 in AVX2);
    // here the span is the model's: comparing all 64 entries of a position model as well
    // cost the AVX2 path 4% (0.401 s against 0.384 s of user time, median of 7).
    const int value = state.template DecodeSymbol<Search>(*model);
    remaining -= length;
    if (selector < kLiteralSelectors) {
      window[windowPos] = static_cast<uint8_t>(value);
      windowPos = (windowPos + 1) & windowMask;
    } else {
      const auto extra = static_cast<int32_t>(state.ReadBits(positionExtraBits[value]));
      const int32_t offset = s.positionBase[value] + extra + 1;
      windowPos = CopyMatchInWindow(window, windowPos, windowMask, offset, length);
    }
    if (remaining <= flushThreshold) return stop(StepStop::kFlushDue);
  }
  return stop(StepStop::kDone);
}

// The product's loop of steps, a template over the way a symbol is found in its model
// (ScalarSearch, or a vector search of the SSE2 or AVX2 path). Each path's loop is built
// in a file of its own, compiled for its instruction set (step_loop_sse2.cpp,
// step_loop_avx2.cpp); everything this header defines is inlined into it, so that no
// code for one instruction set can stand in for another's at link time.
#pragma once

#include <cstdint>

#include "codec/entry_decoder.h"
#include "codec/range_decoder.h"
#include "codec/status.h"
#include "codec/window.h"

// The product's loop of steps (a StepLoop) on Search's way through the models, with the hot state in locals (LocalState,
// range_decoder.h), stored back before every event and on the way out, and loaded again
// after an event. Steps are consumed from the input in the order selector, length slot
// and its extra bits, position slot and its extra bits.
// The length of a step by its selector; the long kind's comes from its length slot.
inline constexpr int32_t kStepLengths[kSelectorSymbols] = {1, 1, 1, 1, 3, 4, 0};

template <class Search>
int32_t RunSteps(EntryDecoder& d, int32_t size) {
  LocalState state = LocalState::Load();
  uint8_t* const window = d.window;
  const int32_t windowMask = d.windowMask;
  int32_t windowPos = d.windowPos;
  int32_t remaining = d.remaining;
  int32_t flushThreshold = d.flushThreshold;
  uint16_t progressCountdown = d.progressCountdown;
  AdaptiveModel* const secondModels[kSelectorSymbols] = {
      &d.literalModels[0], &d.literalModels[1], &d.literalModels[2], &d.literalModels[3],
      &d.positionModel3,   &d.positionModel4,   &d.positionModelLong};
  const auto storeBack = [&] {
    state.Store();
    d.windowPos = windowPos;
    d.remaining = remaining;
    d.progressCountdown = progressCountdown;
  };

  while (remaining > 0) {
    if (--progressCountdown == 0) {
      storeBack();
      if (!d.ReportProgress(size)) return Aborted;
      progressCountdown = d.progressCountdown;
      state = LocalState::Load();  // without the bytes fetched ahead, which went back
    }
    const int selector = state.template DecodeSymbol<Search, kSelectorSymbols>(d.selectorModel);
    // The selector picks the second symbol's model and the length through tables: the
    // only branch before the second symbol is the one for the long kind (a quarter of
    // the steps or fewer), not a chain of three on a selector no predictor can foresee.
    int32_t length = kStepLengths[selector];
    if (selector == kSelectorLong) {
      const int slot = state.template DecodeSymbol<Search, kLengthSlots>(d.lengthModel);
      length = d.lengthBase[slot] + static_cast<int32_t>(state.ReadBits(lengthExtraBits[slot])) +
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
      const int32_t offset = d.positionBase[value] + extra + 1;
      windowPos = CopyMatchInWindow(window, windowPos, windowMask, offset, length);
    }
    if (remaining <= flushThreshold) {
      storeBack();
      if (const int32_t result = d.FlushDue(); result != Ok) return result;
      flushThreshold = d.flushThreshold;
      state = LocalState::Load();
    }
  }
  storeBack();
  return Ok;
}

// Each path's loop of steps and its search (step_path.h picks among them); the vector
// ones exist only where their path is built (QCODEC_SSE2_PATH, QCODEC_AVX2_PATH).
int32_t RunStepsPortable(EntryDecoder& decoder, int32_t size);
int32_t RunStepsSse2(EntryDecoder& decoder, int32_t size);
int32_t RunStepsAvx2(EntryDecoder& decoder, int32_t size);
int32_t FindPortable(ModelEntry* entries, int32_t n, uint32_t scaled, uint32_t range);
int32_t FindSse2(ModelEntry* entries, int32_t n, uint32_t scaled, uint32_t range);
int32_t FindAvx2(ModelEntry* entries, int32_t n, uint32_t scaled, uint32_t range);

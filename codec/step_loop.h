// A loop of steps and the state it runs on. The entry decoder drives it: calls it, and
// each time it returns does what the loop left to the frame of the entry (a flush, a
// progress report) and calls it again, until the loop says that no step is left. The
// product has a loop for each decoding path (step_path.h picks one); the tests hold
// them against a plain one.
#pragma once

#include <cstdint>

#include "codec/adaptive_model.h"
#include "codec/step_format.h"

// What a loop of steps reads and writes, and nothing more: the window it fills
// (window.h), the counts that stop it, and the nine models, with the slot bases, that the
// steps are decoded from. The interval and the bit register are process-wide
// (range_decoder.h, bit_input.h); a loop holds them in locals while it runs. The window's
// size and the span not yet written out belong to the entry decoder, which is built on
// this state.
struct StepState {
  uint8_t* window = nullptr;
  int32_t windowMask = 0;
  int32_t windowPos = 0;
  // Bytes of the entry still to come; below 0 once a step has run past its end.
  int32_t remaining = 0;
  // A flush falls due once remaining is at or below this.
  int32_t flushThreshold = 0;
  // Steps between periodic progress reports.
  static constexpr uint16_t kProgressPeriod = 2048;
  // Runs on across entries and archives for the life of the process.
  uint16_t progressCountdown = kProgressPeriod;

  AdaptiveModel selectorModel;
  AdaptiveModel literalModels[kLiteralSelectors];
  AdaptiveModel lengthModel;
  AdaptiveModel positionModel3;
  AdaptiveModel positionModel4;
  AdaptiveModel positionModelLong;

  int32_t lengthBase[kLengthSlots] = {};
  int32_t positionBase[kPositionSlots] = {};
};

// Why a loop of steps returned. The state is as the steps left it, whichever.
enum class StepStop {
  kDone,         // remaining is at or below 0: no step is left (the last may have overrun)
  kFlushDue,     // a step has brought remaining down to flushThreshold
  kProgressDue,  // progressCountdown has run down to 0 before a step, which has not run
};

// Runs steps while remaining is above 0: counts progressCountdown down before each step
// and compares remaining with flushThreshold after it, and returns at the first that
// calls for the driver. Called again, it goes on with the next step; after kProgressDue
// that is the step it stopped before, which it counts again.
using StepLoop = StepStop (*)(StepState& state);

// Each path's loop of steps and its search (step_path.h picks among them); the vector
// ones exist only where their path is built (QCODEC_SSE2_PATH, QCODEC_AVX2_PATH).
StepStop RunStepsPortable(StepState& state);
StepStop RunStepsSse2(StepState& state);
StepStop RunStepsAvx2(StepState& state);
int32_t FindPortable(ModelEntry* entries, int32_t n, uint32_t scaled, uint32_t range);
int32_t FindSse2(ModelEntry* entries, int32_t n, uint32_t scaled, uint32_t range);
int32_t FindAvx2(ModelEntry* entries, int32_t n, uint32_t scaled, uint32_t range);

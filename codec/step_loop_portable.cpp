// The portable loop of steps, for processors without SSE2.
#include "codec/run_steps.h"

StepStop RunStepsPortable(StepState& state) { return RunSteps<ScalarSearch>(state); }

int32_t FindPortable(ModelEntry* entries, int32_t n, uint32_t scaled, uint32_t range) {
  return ScalarSearch::Find(entries, n, scaled, range);
}

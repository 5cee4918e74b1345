// The portable loop of steps, for processors without SSE2.
#include "codec/step_loop.h"

int32_t RunStepsPortable(EntryDecoder& decoder, int32_t size) {
  return RunSteps<ScalarSearch>(decoder, size);
}

int32_t FindPortable(ModelEntry* entries, int32_t n, uint32_t scaled, uint32_t range) {
  return ScalarSearch::Find(entries, n, scaled, range);
}

// The choice of a loop of steps at run time: by CPUID, the fastest path this processor
// runs, unless the environment or a test names another.
#include "codec/step_path.h"

#include <cstdlib>
#include <cstring>

#include "codec/step_loop.h"

const char* DecoderPathName(DecoderPath path) {
  switch (path) {
    case DecoderPath::kPortable: return "portable";
    case DecoderPath::kSse2: return "sse2";
    case DecoderPath::kAvx2: return "avx2";
  }
  return "?";
}

bool DecoderPathSupported(DecoderPath path) {
  switch (path) {
    case DecoderPath::kPortable: return true;
    case DecoderPath::kSse2:
#if QCODEC_SSE2_PATH
      __builtin_cpu_init();
      return __builtin_cpu_supports("sse2");
#else
      return false;
#endif
    case DecoderPath::kAvx2:
#if QCODEC_AVX2_PATH
      // Also false where the system does not save the 256-bit registers.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
  }
  return false;
}

StepLoop StepLoopFor(DecoderPath path) {
  switch (path) {
    case DecoderPath::kPortable: return RunStepsPortable;
#if QCODEC_SSE2_PATH
    case DecoderPath::kSse2: return RunStepsSse2;
#endif
#if QCODEC_AVX2_PATH
    case DecoderPath::kAvx2: return RunStepsAvx2;
#endif
    default: return nullptr;
  }
}

ModelFind ModelFindFor(DecoderPath path) {
  switch (path) {
    case DecoderPath::kPortable: return FindPortable;
#if QCODEC_SSE2_PATH
    case DecoderPath::kSse2: return FindSse2;
#endif
#if QCODEC_AVX2_PATH
    case DecoderPath::kAvx2: return FindAvx2;
#endif
    default: return nullptr;
  }
}

namespace {

bool pathChosen = false;
DecoderPath chosenPath = DecoderPath::kPortable;

DecoderPath FastestSupportedPath() {
  DecoderPath best = DecoderPath::kPortable;
  for (const DecoderPath path : kDecoderPaths) {
    if (DecoderPathSupported(path)) best = path;  // listed from slowest to fastest
  }
  return best;
}

// The path named by QSETUP_DECODER_PATH when it is one this processor runs; otherwise the
// fastest. Every path decodes alike, so the variable changes the speed and nothing else.
DecoderPath PathFromEnvironment() {
  const char* name = std::getenv("QSETUP_DECODER_PATH");
  if (name != nullptr) {
    for (const DecoderPath path : kDecoderPaths) {
      if (std::strcmp(name, DecoderPathName(path)) == 0 && DecoderPathSupported(path))
        return path;
    }
  }
  return FastestSupportedPath();
}

}  // namespace

DecoderPath SelectedDecoderPath() {
  if (!pathChosen) {
    chosenPath = PathFromEnvironment();
    pathChosen = true;
  }
  return chosenPath;
}

StepLoop SelectedStepLoop() { return StepLoopFor(SelectedDecoderPath()); }

bool ForceDecoderPath(DecoderPath path) {
  if (!DecoderPathSupported(path)) return false;
  chosenPath = path;
  pathChosen = true;
  return true;
}

// Which loop of steps this process decodes with: the processor check (CPUID) among the
// paths this build has, the path the environment or a test forces, and each path's loop
// and model search as function pointers. The loops themselves are in step_loop.h.
#pragma once

#include <cstdint>

#include "codec/adaptive_model.h"
#include "codec/step_loop.h"

// The decoding paths. Portable runs on any processor (the 32-bit Windows family ran on
// processors without SSE2); the vector paths need the instruction set of their name.
enum class DecoderPath { kPortable, kSse2, kAvx2 };
inline constexpr DecoderPath kDecoderPaths[] = {DecoderPath::kPortable, DecoderPath::kSse2,
                                                DecoderPath::kAvx2};
const char* DecoderPathName(DecoderPath path);

// Whether this build has the path and this processor (and its system) can run it.
bool DecoderPathSupported(DecoderPath path);
// The path the entry decoder takes (it asks at each Init): the fastest supported one,
// unless the environment variable QSETUP_DECODER_PATH (portable, sse2 or avx2) names
// another supported one, or ForceDecoderPath did. Decided at the first call.
DecoderPath SelectedDecoderPath();
StepLoop SelectedStepLoop();
// For tests: makes the entry decoder take path from its next Init on.
// False, and nothing changes, when the path is not supported here.
bool ForceDecoderPath(DecoderPath path);

// Each path's loop of steps and its search on its own (for tests); the vector ones exist
// only where DecoderPathSupported says so. Find: as ScalarSearch::Find.
using ModelFind = int32_t (*)(ModelEntry* entries, int32_t n, uint32_t scaled, uint32_t range);
StepLoop StepLoopFor(DecoderPath path);
ModelFind ModelFindFor(DecoderPath path);

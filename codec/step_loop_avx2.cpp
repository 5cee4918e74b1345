// The loop of steps for processors with AVX2 (compiled with -mavx2): the model searched
// eight entries per compare, every block of it, without the division for the target.
// It needs AVX2 and POPCNT.
#include "codec/run_steps.h"

#if QCODEC_AVX2_PATH
#include <immintrin.h>

namespace {

// As the SSE2 search (step_loop_sse2.cpp), eight entries per block, and without a
// division: cumFreq > scaled / range (truncated) exactly when cumFreq * range > scaled,
// for integers, since cumFreq > floor(x) means cumFreq >= floor(x) + 1 > x. Both sides
// stay below 4096 * 65536 = 2^28, so the signed 32-bit compare is exact. The quotient
// was the one division left on the symbol's chain. i comes from one bit per entry and a
// population count (compiled with -mpopcnt): against a vector count reduced at the end,
// 5% less CPU time (0.354 s against 0.373 s of user time, median of 9 paired runs).
struct Avx2Search {
  QCODEC_HOT static int32_t Find(ModelEntry* entries, int32_t n, uint32_t scaled,
                                 uint32_t range) {
    static_assert(sizeof(ModelEntry) == 4, "one entry per 32-bit lane");
    const __m256i scaledTarget = _mm256_set1_epi32(static_cast<int32_t>(scaled));
    const __m256i scale = _mm256_set1_epi32(static_cast<int32_t>(range));
    const __m256i cumFreqBits = _mm256_set1_epi32(0xFFFF);
    const __m256i increment = _mm256_set1_epi32(AdaptiveModel::kIncrement);
    uint64_t aboveBits = 0;  // bit k: entry k is above the target
    for (int32_t k = 0; k < n; k += 8) {
      auto* block = reinterpret_cast<__m256i*>(entries + k);
      const __m256i v = _mm256_loadu_si256(block);
      const __m256i product = _mm256_mullo_epi32(_mm256_and_si256(v, cumFreqBits), scale);
      const __m256i above = _mm256_cmpgt_epi32(product, scaledTarget);
      _mm256_storeu_si256(block, _mm256_add_epi32(v, _mm256_and_si256(above, increment)));
      aboveBits |= uint64_t{static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(above)))}
                   << k;
    }
    return static_cast<int32_t>(__builtin_popcountll(aboveBits));
  }
};

}  // namespace

// Realigns the stack on entry where the caller may have left it 4-byte aligned (32-bit
// Windows), so that spilled vectors are aligned.
#if defined(__i386__)
[[gnu::force_align_arg_pointer]]
#endif
StepStop RunStepsAvx2(StepState& state) { return RunSteps<Avx2Search>(state); }

#if defined(__i386__)
[[gnu::force_align_arg_pointer]]
#endif
int32_t FindAvx2(ModelEntry* entries, int32_t n, uint32_t scaled, uint32_t range) {
  return Avx2Search::Find(entries, n, scaled, range);
}

#endif  // QCODEC_AVX2_PATH

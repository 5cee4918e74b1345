// The loop of steps for processors with SSE2 (compiled with -msse2): the model searched
// four entries per compare, every block of it, with no exit branch per entry.
#include "codec/run_steps.h"

#if QCODEC_SSE2_PATH
#include <emmintrin.h>

namespace {

// Compares all ceil(n / 4) blocks of four entries with the target and adds 8 to the
// cumFreq of those above it; i is their number. The entries above the target are exactly
// entries 0..i-1 (cumFreq strictly decreases, and the entries from n on hold 0), so
// counting them finds the symbol, and the masked add is the update; the blocks read
// entries 0..63 at most, inside the model. SSE2 has no 32-bit multiply to compare
// cumFreq * range with scaled, so the target is divided out first. i comes from one bit
// per entry and a bit scan (bsr, on every x86): against a vector count reduced at the
// end, 6% less CPU time (0.420 s against 0.449 s of user time, median of 9 paired runs).
struct Sse2Search {
  QCODEC_HOT static int32_t Find(ModelEntry* entries, int32_t n, uint32_t scaled,
                                 uint32_t range) {
    static_assert(sizeof(ModelEntry) == 4, "one entry per 32-bit lane");
    const __m128i target = _mm_set1_epi32(static_cast<int32_t>(scaled / range));
    const __m128i cumFreqBits = _mm_set1_epi32(0xFFFF);
    const __m128i increment = _mm_set1_epi32(AdaptiveModel::kIncrement);
    uint64_t aboveBits = 0;  // bit k: entry k is above the target
    for (int32_t k = 0; k < n; k += 4) {
      auto* block = reinterpret_cast<__m128i*>(entries + k);
      const __m128i v = _mm_loadu_si128(block);
      const __m128i above = _mm_cmpgt_epi32(_mm_and_si128(v, cumFreqBits), target);
      _mm_storeu_si128(block, _mm_add_epi32(v, _mm_and_si128(above, increment)));
      aboveBits |= uint64_t{static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(above)))} << k;
    }
    // The bits above the target are bits 0..i-1, and bit 0 is always set (target < total).
    return 64 - __builtin_clzll(aboveBits);
  }
};

}  // namespace

// Realigns the stack on entry where the caller may have left it 4-byte aligned (32-bit
// Windows), so that spilled vectors are aligned.
#if defined(__i386__)
[[gnu::force_align_arg_pointer]]
#endif
StepStop RunStepsSse2(StepState& state) { return RunSteps<Sse2Search>(state); }

#if defined(__i386__)
[[gnu::force_align_arg_pointer]]
#endif
int32_t FindSse2(ModelEntry* entries, int32_t n, uint32_t scaled, uint32_t range) {
  return Sse2Search::Find(entries, n, scaled, range);
}

#endif  // QCODEC_SSE2_PATH

// The loop of steps for processors with SSE2 (compiled with -msse2): the model searched
// four entries per compare, every block of it, with no exit branch per entry.
#include "codec/step_loop.h"

#if QCODEC_SSE2_PATH
#include <emmintrin.h>

namespace {

// Compares all ceil(n / 4) blocks of four entries with the target and adds 8 to the
// cumFreq of those above it; i is their number. The entries above the target are exactly
// entries 0..i-1 (cumFreq strictly decreases, and the entries from n on hold 0), so
// counting them finds the symbol, and the masked add is the update; the blocks read
// entries 0..63 at most, inside the model. SSE2 has no 32-bit multiply to compare
// cumFreq * range with scaled, so the target is divided out first.
struct Sse2Search {
  QCODEC_HOT static int32_t Find(ModelEntry* entries, int32_t n, uint32_t scaled,
                                 uint32_t range) {
    static_assert(sizeof(ModelEntry) == 4, "one entry per 32-bit lane");
    const __m128i target = _mm_set1_epi32(static_cast<int32_t>(scaled / range));
    const __m128i cumFreqBits = _mm_set1_epi32(0xFFFF);
    const __m128i increment = _mm_set1_epi32(AdaptiveModel::kIncrement);
    __m128i count = _mm_setzero_si128();
    for (int32_t k = 0; k < n; k += 4) {
      auto* block = reinterpret_cast<__m128i*>(entries + k);
      const __m128i v = _mm_loadu_si128(block);
      const __m128i above = _mm_cmpgt_epi32(_mm_and_si128(v, cumFreqBits), target);
      _mm_storeu_si128(block, _mm_add_epi32(v, _mm_and_si128(above, increment)));
      count = _mm_sub_epi32(count, above);
    }
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, 0x4E));
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, 0xB1));
    return _mm_cvtsi128_si32(count);
  }
};

}  // namespace

// Realigns the stack on entry where the caller may have left it 4-byte aligned (32-bit
// Windows), so that spilled vectors are aligned.
#if defined(__i386__)
[[gnu::force_align_arg_pointer]]
#endif
int32_t RunStepsSse2(EntryDecoder& decoder, int32_t size) {
  return RunSteps<Sse2Search>(decoder, size);
}

#if defined(__i386__)
[[gnu::force_align_arg_pointer]]
#endif
int32_t FindSse2(ModelEntry* entries, int32_t n, uint32_t scaled, uint32_t range) {
  return Sse2Search::Find(entries, n, scaled, range);
}

#endif  // QCODEC_SSE2_PATH

// Set-up and rescaling of the adaptive models. Every rounding, the 3800 limit and the
// rebuild's exchange order decide how all later symbols are coded, so each is reproduced
// exactly; the encoder and the decoder call the same code.
#include "codec/adaptive_model.h"

#include <cassert>
#include <utility>

namespace {

inline constexpr int32_t kRebuildPeriod = 50;  // rescales from one rebuild to the next
inline constexpr int32_t kFirstRebuild = 4;    // a fresh model rebuilds at its 4th rescale

// Each entry gets its own frequency, halved and rounded up (never 0). Ascending order:
// entry k + 1 still holds its cumulative value when entry k is treated.
void CumulativeToHalvedFrequencies(ModelEntry* entries, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    entries[k].cumFreq =
        static_cast<uint16_t>((entries[k].cumFreq - entries[k + 1].cumFreq + 1) >> 1);
  }
}

// Descending order of frequency by exchanges; equal frequencies never change places, but
// the scheme is not stable, and the exact sequence of exchanges fixes where symbols of
// equal frequency end up.
void SortByFrequency(ModelEntry* entries, int32_t n) {
  for (int32_t a = 0; a + 1 < n; ++a) {
    for (int32_t b = a + 1; b < n; ++b) {
      if (entries[b].cumFreq > entries[a].cumFreq) std::swap(entries[a], entries[b]);
    }
  }
}

void FrequenciesToCumulative(ModelEntry* entries, int32_t n) {
  for (int32_t k = n - 1; k >= 0; --k) {
    entries[k].cumFreq = static_cast<uint16_t>(entries[k].cumFreq + entries[k + 1].cumFreq);
  }
}

// Entry k + 1 has been halved already when entry k is treated; lifting keeps every
// frequency at 1 or more.
void HalveCumulative(ModelEntry* entries, int32_t n) {
  for (int32_t k = n - 1; k >= 0; --k) {
    entries[k].cumFreq = static_cast<uint16_t>(entries[k].cumFreq >> 1);
    if (entries[k].cumFreq <= entries[k + 1].cumFreq) {
      entries[k].cumFreq = static_cast<uint16_t>(entries[k + 1].cumFreq + 1);
    }
  }
}

}  // namespace

void AdaptiveModel::Init(int32_t count, int32_t firstSymbol) {
  assert(count >= 1 && count <= kMaxSymbols);
  symbolCount = count;
  for (int32_t k = 0; k <= count; ++k) {
    entries[k].cumFreq = static_cast<uint16_t>(count - k);
    entries[k].symbol = static_cast<uint16_t>(firstSymbol + k);
  }
  // The vector searches compare whole blocks of entries, up to the multiple of 8 at or
  // above count: the entries past count must hold cumFreq 0, which is never above a
  // target, also when the model held more symbols before (a new archive open).
  for (int32_t k = count + 1; k <= kMaxSymbols; ++k) entries[k] = ModelEntry{0, 0};
  rescaleCountdown = kFirstRebuild;
}

void AdaptiveModel::Rescale() {
  if (--rescaleCountdown != 0) {
    HalveCumulative(entries, symbolCount);
    return;
  }
  rescaleCountdown = kRebuildPeriod;
  CumulativeToHalvedFrequencies(entries, symbolCount);
  SortByFrequency(entries, symbolCount);
  FrequenciesToCumulative(entries, symbolCount);
}

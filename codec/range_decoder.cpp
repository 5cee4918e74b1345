// The decoding half of the 16-bit range coder: one symbol at a time from an adaptive
// model, reading code bits from the bit register's codeWord. Every rounding, the +8
// increment, the 3800 limit and the rebuild's exchange order decide how all later symbols
// decode, so each is reproduced exactly; the encoder updates the models the same way.
#include "codec/range_decoder.h"

#include <cassert>
#include <utility>

#include "archive/volume_stream.h"
#include "codec/decode_kernel.h"

RangeDecoder rangeDecoder;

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

void RangeDecoder::Start() {
  low = 0;
  high = 0xFFFF;
}

int RangeDecoder::DecodeSymbol(AdaptiveModel& model) {
  LocalState state = LocalState::Load();
  const int symbol = state.DecodeSymbol(model);
  state.Store();
  return symbol;
}

// The first index i in 1..n whose cumFreq is at or below target, both as signed 16-bit
// numbers. Entry n (cumFreq 0) qualifies unless target is negative, which only damaged
// input gives (codeWord below low); the search then stops at n all the same, so it never
// reads outside the model and decodes the symbol of entry n - 1. The entry's checksum
// reports the damage.
int32_t FindAndUpdateDamaged(AdaptiveModel& model, uint32_t codeOffset, uint32_t range) {
  const uint32_t total = model.entries[0].cumFreq;
  // Modulo 2^32 throughout, as the stored data were made.
  const uint32_t quotient = ((codeOffset + 1) * total - 1) / range;
  const auto target = static_cast<int16_t>(static_cast<uint16_t>(quotient));
  const int32_t n = model.symbolCount;
  int32_t i = 1;
  while (i < n && static_cast<int16_t>(model.entries[i].cumFreq) > target) ++i;
  for (int32_t k = 0; k < i; ++k) model.entries[k].cumFreq += AdaptiveModel::kIncrement;
  return i;
}

RefilledInput RefillFromLocals(const uint8_t* cursor, int32_t bytesLeft) {
  volumeStream.cursor = cursor;
  volumeStream.bytesLeft = bytesLeft;
  const uint8_t byte = RefillBuffer();
  return RefilledInput{volumeStream.cursor, volumeStream.bytesLeft, byte};
}

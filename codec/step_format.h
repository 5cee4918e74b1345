// The coded form of a step, as the encoder writes it and the decoder reads it: the
// selector's symbols, the length and position slots with their extra bits and bases, how
// far each match kind reaches, the nine adaptive models and how each starts, and the
// entry checksum. Both halves take these from here, so they cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Steps ---------------------------------------------------------------------------

// The selector model's symbols: 0..3 a literal (the byte's top two bits, which also pick
// its literal model), then the three match kinds.
inline constexpr int kLiteralSelectors = 4;
inline constexpr int kSelectorMatch3 = 4;  // a match of length 3
inline constexpr int kSelectorMatch4 = 5;  // a match of length 4
inline constexpr int kSelectorLong = 6;    // a match of length 5..259, with a length slot
inline constexpr int kSelectorSymbols = 7;
inline constexpr int kLiteralModelSymbols = 64;  // 256 byte values over four models

inline constexpr int kLengthSlots = 27;
inline constexpr int kPositionSlots = 42;
inline constexpr int kMaxMatch = 259;
inline constexpr int kMinLongMatch = 5;
// Farthest offsets of the two short match kinds: the largest offset of the slots below a
// limit equals the base of the next slot (slot 24 has base 4096, slot 36 base 262144).
inline constexpr int32_t kMatch3Reach = 4096;
inline constexpr int32_t kMatch4Reach = 262144;
// Windows a stream can be coded for: above 259 bytes for the decoder's flush scheme, and
// no larger than the farthest offset (2^21).
inline constexpr uint32_t kMinWindowBits = 9;
inline constexpr uint32_t kMaxWindowBits = 21;

extern const uint8_t lengthExtraBits[kLengthSlots];
extern const uint8_t positionExtraBits[kPositionSlots];

// Running sums: base[0] = 0, base[k] = base[k - 1] + 2^extraBits[k - 1].
void FillBaseTable(const uint8_t* extraBits, int32_t count, int32_t* base);
// The number of position slots whose base lies below both windowSize and reach.
int32_t CountPositionSlots(const int32_t* positionBase, int32_t windowSize, int32_t reach);

// ---- Models --------------------------------------------------------------------------

// Sets up the nine models of a stream coded for windowSize, as both halves start them at
// each archive: Model is AdaptiveModel or anything with its Init(symbolCount,
// firstSymbol). positionBase is filled by FillBaseTable. The position models have only
// the slots that their match kind can reach in the window.
template <class Model>
void InitStepModels(const int32_t* positionBase, int32_t windowSize, Model& selector,
                    Model (&literals)[kLiteralSelectors], Model& length, Model& position3,
                    Model& position4, Model& positionLong) {
  selector.Init(kSelectorSymbols, 0);
  for (int32_t k = 0; k < kLiteralSelectors; ++k) {
    literals[k].Init(kLiteralModelSymbols, kLiteralModelSymbols * k);
  }
  length.Init(kLengthSlots, 0);
  position3.Init(CountPositionSlots(positionBase, windowSize, kMatch3Reach), 0);
  position4.Init(CountPositionSlots(positionBase, windowSize, kMatch4Reach), 0);
  positionLong.Init(CountPositionSlots(positionBase, windowSize, INT32_MAX), 0);
}

// ---- Entry checksum ------------------------------------------------------------------

// checksum XOR b, rotated left by one bit within 16 bits, for every byte b in order.
uint16_t FoldChecksum(uint16_t checksum, const uint8_t* data, size_t count);

// Expands one entry at a time of the archive's solid stream through a sliding window:
// steps (literal, or match of length 3, 4 or 5..259) decoded from nine adaptive models,
// the window written out in spans, a 16-bit checksum compared at the end of each entry.
// The window, the models and the range decoder's interval run on across entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/range_decoder.h"
#include "platform/platform.h"

inline constexpr int kLengthSlots = 27;
inline constexpr int kPositionSlots = 42;
inline constexpr int kMaxMatch = 259;
inline constexpr int kMinLongMatch = 5;
// Farthest offsets of the two short match kinds: the largest offset of the slots below a
// limit equals the base of the next slot (slot 24 has base 4096, slot 36 base 262144).
inline constexpr int32_t kMatch3Reach = 4096;
inline constexpr int32_t kMatch4Reach = 262144;
// Windows the decoder can expand: above 259 bytes for the flush scheme, and no larger
// than the farthest offset (2^21).
inline constexpr uint32_t kMinWindowBits = 9;
inline constexpr uint32_t kMaxWindowBits = 21;
extern const uint8_t lengthExtraBits[kLengthSlots];
extern const uint8_t positionExtraBits[kPositionSlots];

// Running sums: base[0] = 0, base[k] = base[k - 1] + 2^extraBits[k - 1].
void FillBaseTable(const uint8_t* extraBits, int32_t count, int32_t* base);
// The number of position slots whose base lies below both windowSize and reach.
int32_t CountPositionSlots(const int32_t* positionBase, int32_t windowSize, int32_t reach);
// checksum XOR b, rotated left by one bit within 16 bits, for every byte b in order.
uint16_t FoldChecksum(uint16_t checksum, const uint8_t* data, size_t count);

struct EntryDecoder {
  int32_t decoderStatus = 0;
  uint8_t* window = nullptr;
  int32_t windowSize = 0;
  int32_t windowMask = 0;
  int32_t windowPos = 0;
  int32_t flushStart = 0;
  int32_t flushThreshold = 0;
  platform::FileHandle outputFile = platform::kFileError;
  int32_t remaining = 0;
  int32_t notice = 0;
  const char* entryName = nullptr;
  uint16_t checksum = 0;

  AdaptiveModel selectorModel;
  AdaptiveModel literalModels[4];
  AdaptiveModel lengthModel;
  AdaptiveModel positionModel3;
  AdaptiveModel positionModel4;
  AdaptiveModel positionModelLong;

  int32_t lengthBase[kLengthSlots] = {};
  int32_t positionBase[kPositionSlots] = {};

  // Runs on across entries and archives for the life of the process.
  uint16_t progressCountdown = 2048;

  // windowBits outside kMinWindowBits..kMaxWindowBits gives BadArchive (unless the stream
  // has already failed) without taking a window. Frees a window still held.
  void Init(uint32_t windowBits);
  int32_t Status() const { return decoderStatus; }
  int32_t DecodeEntry(platform::FileHandle outputFile, int32_t size, int32_t notice,
                      const char* entryName);
  void FreeWindow();

  // The address of entryName, the detail of OnError for 9, 13 and 18.
  void* NameReference() { return &entryName; }
  void CopyMatch(int32_t offset, int32_t length);
  bool Flush();
  bool WriteSpan(int32_t start, int32_t count);
};
extern EntryDecoder entryDecoder;

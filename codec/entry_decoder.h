// Expands one entry at a time of the archive's solid stream through a sliding window:
// steps (literal, or match of length 3, 4 or 5..259) decoded from nine adaptive models,
// the window written out in spans, a 16-bit checksum compared at the end of each entry.
// The window, the models and the range decoder's interval run on across entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/adaptive_model.h"
#include "codec/step_format.h"
#include "platform/platform.h"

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

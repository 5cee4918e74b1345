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

struct EntryDecoder;
// A loop of steps: runs steps from the decoder's fields while remaining is above 0, with
// the periodic report (ReportProgress once progressCountdown has run down to 0) and the
// due flush (FlushDue once remaining is at or below flushThreshold) after each step.
// Returns Ok when remaining is at or below 0, or what must be returned at once: Aborted,
// or a failure from FlushDue. Leaves every field as the steps left it.
using StepLoop = int32_t (*)(EntryDecoder& decoder, int32_t size);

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
  AdaptiveModel literalModels[kLiteralSelectors];
  AdaptiveModel lengthModel;
  AdaptiveModel positionModel3;
  AdaptiveModel positionModel4;
  AdaptiveModel positionModelLong;

  int32_t lengthBase[kLengthSlots] = {};
  int32_t positionBase[kPositionSlots] = {};

  // Steps between periodic progress reports.
  static constexpr uint16_t kProgressPeriod = 2048;
  // Runs on across entries and archives for the life of the process.
  uint16_t progressCountdown = kProgressPeriod;

  // windowBits outside kMinWindowBits..kMaxWindowBits gives BadArchive (unless the stream
  // has already failed) without taking a window. Frees a window still held.
  void Init(uint32_t windowBits);
  int32_t Status() const { return decoderStatus; }
  int32_t DecodeEntry(platform::FileHandle outputFile, int32_t size, int32_t notice,
                      const char* entryName);
  void FreeWindow();
  // DecodeEntry around another loop of steps: everything before the first step and after
  // the last (progress at the start and end, the final flush, the overrun and checksum
  // checks) stays the same. DecodeEntry runs the product's fast loop.
  int32_t DecodeEntryWith(StepLoop steps, platform::FileHandle outputFile, int32_t size,
                          int32_t notice, const char* entryName);

  // The pieces a loop of steps shares with every other. The periodic report: re-arms
  // progressCountdown and asks the host; false when it stops. The due flush: the input's
  // status if it has failed, else the flush; Ok, or the failure, kept as decoderStatus.
  bool ReportProgress(int32_t size);
  int32_t FlushDue();

  // The address of entryName, the detail of OnError for 9, 13 and 18.
  void* NameReference() { return &entryName; }
  void CopyMatch(int32_t offset, int32_t length);
  bool Flush();
  bool WriteSpan(int32_t start, int32_t count);
};
extern EntryDecoder entryDecoder;

// Expands one entry at a time of the archive's solid stream through a sliding window:
// steps (literal, or match of length 3, 4 or 5..259) decoded from nine adaptive models,
// the window written out in spans, a 16-bit checksum compared at the end of each entry.
// The window, the models and the range decoder's interval run on across entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/step_loop.h"
#include "platform/platform.h"

// The frame of an entry around a loop of steps, which runs on the decoder's StepState and
// returns here for each due flush and periodic report: everything before the first step
// and after the last (progress at the start and end, the final flush, the overrun and
// checksum checks), the flushes of the window to the output file with the checksum over
// what goes out, and the reports.
struct EntryDecoder : StepState {
  int32_t decoderStatus = 0;
  int32_t windowSize = 0;
  int32_t flushStart = 0;
  platform::FileHandle outputFile = platform::kFileError;
  int32_t notice = 0;
  const char* entryName = nullptr;
  uint16_t checksum = 0;
  // The decoding path's loop of steps, which DecodeEntry runs: chosen at Init, for every
  // entry of the archive.
  StepLoop stepLoop = nullptr;

  // windowBits outside kMinWindowBits..kMaxWindowBits gives BadArchive (unless the stream
  // has already failed) without taking a window. Frees a window still held. Chooses the
  // loop of steps (SelectedStepLoop).
  void Init(uint32_t windowBits);
  int32_t Status() const { return decoderStatus; }
  int32_t DecodeEntry(platform::FileHandle outputFile, int32_t size, int32_t notice,
                      const char* entryName);
  void FreeWindow();
  // DecodeEntry around another loop of steps: the frame stays the same. DecodeEntry runs
  // the product's fast loop.
  int32_t DecodeEntryWith(StepLoop steps, platform::FileHandle outputFile, int32_t size,
                          int32_t notice, const char* entryName);

  // What the frame does when the loop stops for it. The periodic report: re-arms
  // progressCountdown and asks the host; false when it stops. The due flush: the input's
  // status if it has failed, else the flush; Ok, or the failure, kept as decoderStatus.
  bool ReportProgress(int32_t size);
  int32_t FlushDue();

  // After DecodeEntry returned BadArchive because the entry's last step ran past its
  // size: writes to file the bytes of the steps since the last flush that lie within the
  // entry, which DecodeEntry keeps back. For a host that keeps what a damaged entry
  // decoded, so that an entry smaller than the window, never flushed before its end,
  // leaves its bytes as a larger one does. Changes nothing of the decoder's state. False
  // when there is no such overrun or a write failed.
  bool WriteOverrunEntryBytes(platform::FileHandle file) const;
  // The bytes the steps put in the window since the last flush, not yet written out.
  int32_t PendingBytes() const { return window ? (windowPos - flushStart) & windowMask : 0; }
  // Writes the first count (at most PendingBytes()) of them to file, changing nothing of
  // the decoder's state: for a host that keeps what a damaged entry decoded. False when a
  // write failed.
  bool WritePendingBytes(platform::FileHandle file, int32_t count) const;

  // The address of entryName, the detail of OnError for 9, 13 and 18.
  void* NameReference() { return &entryName; }
  void CopyMatch(int32_t offset, int32_t length);
  bool Flush();
  bool WriteSpan(int32_t start, int32_t count);
};
extern EntryDecoder entryDecoder;

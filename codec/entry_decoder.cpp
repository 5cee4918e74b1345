// Expands the entries of the solid stream in table order: steps from the range decoder
// and raw bits from the register go into the sliding window, which leaves for the output
// file in spans of at most windowSize - 1 bytes; the 16 raw bits after each entry are its
// checksum. Reports through the active reader's events (RaiseError/Status/Progress).
#include "codec/entry_decoder.h"

#include <cstring>

#include "codec/bit_input.h"
#include "codec/events.h"
#include "codec/range_decoder.h"
#include "codec/step_path.h"
#include "codec/status.h"
#include "codec/window.h"

EntryDecoder entryDecoder;

namespace {

// A flush falls due once at most windowSize - 259 bytes of room are left, so that the
// longest step (259 bytes) can never overwrite a byte not yet written out.
inline constexpr int32_t kFlushMargin = kMaxMatch;

// remaining - windowSize + 259, computed wide: a negative size from a damaged table may be
// near INT32_MIN, where the 32-bit difference would overflow. Such a size runs no step,
// so clamping it changes nothing that is observed.
int32_t FlushThresholdFor(int32_t remaining, int32_t windowSize) {
  const int64_t threshold = int64_t{remaining} - windowSize + kFlushMargin;
  return threshold < INT32_MIN ? INT32_MIN : static_cast<int32_t>(threshold);
}

}  // namespace

void EntryDecoder::Init(uint32_t windowBits) {
  FreeWindow();  // a window still held would otherwise be lost
  // Chosen once per archive, not at every entry; a path forced later applies from the
  // next Init.
  stepLoop = SelectedStepLoop();
  decoderStatus = StreamStatus();
  windowPos = 0;
  if (windowBits < kMinWindowBits || windowBits > kMaxWindowBits) {
    // Smaller windows break the flush scheme, larger ones would shift by 32 or more; the
    // stream's own failure, if any, is the better report.
    windowSize = 0;
    windowMask = 0;
    if (decoderStatus == Ok) decoderStatus = BadArchive;
    return;
  }
  windowSize = int32_t{1} << windowBits;
  windowMask = windowSize - 1;
  FillBaseTable(lengthExtraBits, kLengthSlots, lengthBase);
  FillBaseTable(positionExtraBits, kPositionSlots, positionBase);
  InitStepModels(positionBase, windowSize, selectorModel, literalModels, lengthModel,
                 positionModel3, positionModel4, positionModelLong);
  rangeDecoder.Start();
  window = static_cast<uint8_t*>(platform::AllocGlobal(static_cast<uint32_t>(windowSize)));
  if (!window) {
    decoderStatus = OutOfMemory;
    return;
  }
  // The window comes cleared. A well-formed stream never copies from a position not yet
  // written; a damaged one may, and then gets zeros rather than whatever the memory held
  // before (which could otherwise reach an output file, and would make damaged input
  // decode differently from run to run). Clearing it ourselves touched every page of a
  // 2 MiB window at each open, most of the time of opening a small archive.
}

void EntryDecoder::FreeWindow() {
  if (!window) return;
  platform::FreeGlobal(window);
  window = nullptr;
}

int32_t EntryDecoder::DecodeEntry(platform::FileHandle file, int32_t size, int32_t noticeCode,
                                  const char* name) {
  return DecodeEntryWith(stepLoop, file, size, noticeCode, name);
}

int32_t EntryDecoder::DecodeEntryWith(StepLoop steps, platform::FileHandle file, int32_t size,
                                      int32_t noticeCode, const char* name) {
  // The reader never decodes after a failed Init; without a window there is nothing to
  // decode into, so answer with the failure that Init recorded.
  if (!window) return decoderStatus != Ok ? decoderStatus : OutOfMemory;
  if (RaiseProgress(0, size) == 0) return Aborted;

  checksum = 0;
  outputFile = file;
  notice = noticeCode;
  entryName = name;
  remaining = size;
  flushStart = windowPos;
  flushThreshold = FlushThresholdFor(size, windowSize);

  for (StepStop stop = steps(*this); stop != StepStop::kDone; stop = steps(*this)) {
    if (stop == StepStop::kProgressDue) {
      if (!ReportProgress(size)) return Aborted;
      // The loop counts the step it stopped before again: one more, and the period
      // starts with that step, as though the report had come between count and step.
      ++progressCountdown;
    } else if (const int32_t result = FlushDue(); result != Ok) {
      return result;
    }
  }
  if (remaining < 0) {
    // The bytes of the steps since the last flush are not written out.
    decoderStatus = BadArchive;
    RaiseError(BadArchive, NameReference());
    return BadArchive;
  }
  if (!Flush()) return decoderStatus = WriteFailed;

  if (ReadBits(16) != checksum) {
    decoderStatus = ChecksumMismatch;
    RaiseError(ChecksumMismatch, NameReference());
    return ChecksumMismatch;
  }
  return RaiseProgress(size, size) == 0 ? Aborted : Ok;
}

bool EntryDecoder::WriteOverrunEntryBytes(platform::FileHandle file) const {
  if (!window || remaining >= 0 || file == platform::kFileError) return false;
  // What the steps put in the window since the last flush, less what ran past the end;
  // a flush falls due before the window fills, so pending is less than windowSize.
  const int64_t own = int64_t{PendingBytes()} + remaining;
  return own <= 0 || WritePendingBytes(file, static_cast<int32_t>(own));
}

bool EntryDecoder::WritePendingBytes(platform::FileHandle file, int32_t count) const {
  if (count > PendingBytes()) count = PendingBytes();
  if (count <= 0) return true;
  if (file == platform::kFileError) return false;
  const int32_t first = count < windowSize - flushStart ? count : windowSize - flushStart;
  if (platform::WriteBytes(file, window + flushStart, first) < first) return false;
  const int32_t wrapped = count - first;
  return wrapped == 0 || platform::WriteBytes(file, window, wrapped) >= wrapped;
}

bool EntryDecoder::ReportProgress(int32_t size) {
  // Re-armed before asking: after a stop the count must still run in periods of 2048
  // steps for the next archive, not wrap to 65535.
  progressCountdown = kProgressPeriod;
  return RaiseProgress(size - remaining, size) != 0;
}

int32_t EntryDecoder::FlushDue() {
  // The stream is looked at only here; after a failure it has been reading zeros.
  if (const int32_t streamStatus = StreamStatus(); streamStatus != Ok) {
    return decoderStatus = streamStatus;
  }
  if (!Flush()) return decoderStatus = EntryWriteFailed;
  return Ok;
}

void EntryDecoder::CopyMatch(int32_t offset, int32_t length) {
  windowPos = CopyMatchInWindow(window, windowPos, windowMask, offset, length);
}

bool EntryDecoder::Flush() {
  if (flushStart == windowPos) return true;
  RaiseStatus(notice, entryName);
  if (flushStart < windowPos) {
    if (!WriteSpan(flushStart, windowPos - flushStart)) return false;
  } else {
    if (!WriteSpan(flushStart, windowSize - flushStart)) return false;
    if (!WriteSpan(0, windowPos)) return false;
  }
  flushStart = windowPos;
  flushThreshold = FlushThresholdFor(remaining, windowSize);
  return true;
}

bool EntryDecoder::WriteSpan(int32_t start, int32_t count) {
  if (count == 0) return true;
  if (outputFile != platform::kFileError) {
    const int32_t written = platform::WriteBytes(outputFile, window + start, count);
    if (written < count) {  // -1 included
      decoderStatus = WriteFailed;
      RaiseError(WriteFailed, NameReference());
      return false;
    }
  }
  // Skipped entries are verified just like extracted ones.
  checksum = FoldChecksum(checksum, window + start, static_cast<size_t>(count));
  return true;
}

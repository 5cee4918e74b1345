// Expands the entries of the solid stream in table order: steps from the range decoder
// and raw bits from the register go into the sliding window, which leaves for the output
// file in spans of at most windowSize - 1 bytes; the 16 raw bits after each entry are its
// checksum. Reports through the active reader's events (RaiseError/Status/Progress).
#include "codec/entry_decoder.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/status.h"
#include "archive/volume_stream.h"

EntryDecoder entryDecoder;

const uint8_t lengthExtraBits[kLengthSlots] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                               3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint8_t positionExtraBits[kPositionSlots] = {
    0, 0, 0, 0, 1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  9,
    9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19};

namespace {

inline constexpr uint16_t kProgressPeriod = 2048;  // steps between periodic reports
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

inline int32_t DecodeOffset(EntryDecoder& d, AdaptiveModel& model) {
  const int slot = rangeDecoder.DecodeSymbol(model);
  return d.positionBase[slot] + static_cast<int32_t>(ReadBits(positionExtraBits[slot])) + 1;
}

// One step: a literal, or a match of length 3, 4 or 5..259, consumed from the input in
// the order selector, length slot and extra bits, position slot and extra bits.
inline void DecodeStep(EntryDecoder& d) {
  const int selector = rangeDecoder.DecodeSymbol(d.selectorModel);
  if (selector < 4) {
    d.remaining -= 1;
    d.window[d.windowPos] = static_cast<uint8_t>(rangeDecoder.DecodeSymbol(d.literalModels[selector]));
    d.windowPos = (d.windowPos + 1) & d.windowMask;
  } else if (selector == 4) {
    d.remaining -= 3;
    d.CopyMatch(DecodeOffset(d, d.positionModel3), 3);
  } else if (selector == 5) {
    d.remaining -= 4;
    d.CopyMatch(DecodeOffset(d, d.positionModel4), 4);
  } else {
    const int slot = rangeDecoder.DecodeSymbol(d.lengthModel);
    const int32_t length = d.lengthBase[slot] +
                           static_cast<int32_t>(ReadBits(lengthExtraBits[slot])) + kMinLongMatch;
    d.remaining -= length;
    d.CopyMatch(DecodeOffset(d, d.positionModelLong), length);
  }
}

void InitModels(EntryDecoder& d) {
  d.selectorModel.Init(7, 0);
  for (int32_t k = 0; k < 4; ++k) d.literalModels[k].Init(64, 64 * k);
  d.lengthModel.Init(kLengthSlots, 0);
  d.positionModel3.Init(CountPositionSlots(d.positionBase, d.windowSize, kMatch3Reach), 0);
  d.positionModel4.Init(CountPositionSlots(d.positionBase, d.windowSize, kMatch4Reach), 0);
  d.positionModelLong.Init(CountPositionSlots(d.positionBase, d.windowSize, INT32_MAX), 0);
}

}  // namespace

void FillBaseTable(const uint8_t* extraBits, int32_t count, int32_t* base) {
  base[0] = 0;
  for (int32_t k = 1; k < count; ++k) base[k] = base[k - 1] + (int32_t{1} << extraBits[k - 1]);
}

int32_t CountPositionSlots(const int32_t* positionBase, int32_t windowSize, int32_t reach) {
  int32_t count = 0;
  while (count < kPositionSlots && positionBase[count] < windowSize &&
         positionBase[count] < reach) {
    ++count;
  }
  return count;
}

uint16_t FoldChecksum(uint16_t checksum, const uint8_t* data, size_t count) {
  uint32_t sum = checksum;
  for (size_t k = 0; k < count; ++k) {
    sum ^= data[k];
    sum = ((sum << 1) | (sum >> 15)) & 0xFFFF;
  }
  return static_cast<uint16_t>(sum);
}

void EntryDecoder::Init(uint32_t windowBits) {
  FreeWindow();  // a window still held would otherwise be lost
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
  InitModels(*this);
  rangeDecoder.Start();
  window = static_cast<uint8_t*>(platform::AllocGlobal(static_cast<uint32_t>(windowSize)));
  if (!window) {
    decoderStatus = OutOfMemory;
    return;
  }
  // A well-formed stream never copies from a position not yet written; a damaged one
  // may, and then gets zeros rather than whatever the memory held before (which could
  // otherwise reach an output file, and would make damaged input decode differently
  // from run to run).
  std::memset(window, 0, static_cast<size_t>(windowSize));
}

void EntryDecoder::FreeWindow() {
  if (!window) return;
  platform::FreeGlobal(window);
  window = nullptr;
}

int32_t EntryDecoder::DecodeEntry(platform::FileHandle file, int32_t size, int32_t noticeCode,
                                  const char* name) {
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

  while (remaining > 0) {
    if (--progressCountdown == 0) {
      // Re-armed before asking: after a stop the count must still run in periods of
      // 2048 steps for the next archive, not wrap to 65535.
      progressCountdown = kProgressPeriod;
      if (RaiseProgress(size - remaining, size) == 0) return Aborted;
    }
    DecodeStep(*this);
    if (remaining <= flushThreshold) {
      // The stream is looked at only here; after a failure it has been reading zeros.
      const int32_t streamStatus = StreamStatus();
      if (streamStatus != Ok) return decoderStatus = streamStatus;
      if (!Flush()) return decoderStatus = EntryWriteFailed;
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

void EntryDecoder::CopyMatch(int32_t offset, int32_t length) {
  int32_t source = (windowPos - offset) & windowMask;
  if (source + length <= windowPos && windowPos + length <= windowSize) {
    // The source ends at or before the destination starts and neither wraps: the
    // byte-wise copy and memcpy give the same bytes.
    std::memcpy(window + windowPos, window + source, static_cast<size_t>(length));
    windowPos += length;
    if (windowPos == windowSize) windowPos = 0;
    return;
  }
  // Ascending byte by byte: an offset below the length repeats the last offset bytes, and
  // an offset of windowSize copies the byte that is about to be overwritten.
  for (int32_t k = 0; k < length; ++k) {
    window[windowPos] = window[source];
    windowPos = (windowPos + 1) & windowMask;
    source = (source + 1) & windowMask;
  }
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

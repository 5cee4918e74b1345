// The plain decoder: every operation written out as the definition reads, on the
// process-wide register, interval and entry decoder, with nothing held in locals.
#include "tests/unit/reference_decoder.h"

#include "codec/bit_input.h"
#include "codec/range_decoder.h"

namespace reference {
namespace {

// Copies byte by byte so that a match longer than its offset rereads what it has just written:
// offset 1, length 3 repeats the previous byte three times. A negative source is wrapped by the
// mask.
void CopyMatch(StepState& d, int32_t offset, int32_t length) {
  int32_t source = d.windowPos - offset;
  for (int32_t k = 0; k < length; ++k) {
    d.window[d.windowPos] = d.window[source & d.windowMask];
    d.windowPos = (d.windowPos + 1) & d.windowMask;
    source = (source & d.windowMask) + 1;
  }
}

int32_t Offset(StepState& d, AdaptiveModel& model) {
  const int slot = DecodeSymbol(model);
  return d.positionBase[slot] + static_cast<int32_t>(ReadBits(positionExtraBits[slot])) + 1;
}

// A StepLoop on the state's fields themselves, nothing held in locals.
StepStop Steps(StepState& d) {
  while (d.remaining > 0) {
    // Tested before anything is decoded, so this stop consumes no input and leaves no item half
    // done.
    if (--d.progressCountdown == 0) return StepStop::kProgressDue;
    const int selector = DecodeSymbol(d.selectorModel);
    if (selector < kLiteralSelectors) {
      d.remaining -= 1;
      d.window[d.windowPos] = static_cast<uint8_t>(DecodeSymbol(d.literalModels[selector]));
      d.windowPos = (d.windowPos + 1) & d.windowMask;
    } else if (selector == kSelectorMatch3) {
      d.remaining -= 3;
      CopyMatch(d, Offset(d, d.positionModel3), 3);
    } else if (selector == kSelectorMatch4) {
      d.remaining -= 4;
      CopyMatch(d, Offset(d, d.positionModel4), 4);
    } else {
      const int slot = DecodeSymbol(d.lengthModel);
      // The length's raw bits must be read before the offset's symbol, because both come from the
      // same register.
      const int32_t length = d.lengthBase[slot] +
                             static_cast<int32_t>(ReadBits(lengthExtraBits[slot])) + kMinLongMatch;
      d.remaining -= length;
      CopyMatch(d, Offset(d, d.positionModelLong), length);
    }
    if (d.remaining <= d.flushThreshold) return StepStop::kFlushDue;
  }
  return StepStop::kDone;
}

}  // namespace

// Doubles the interval until its ends differ in the top bit without straddling the middle closely:
// 0x6DB6..0x9248 becomes 0x5B6C..0xA491, then 0x36D8..0xC923.
void Renormalize(uint16_t& low, uint16_t& high) {
  for (;;) {
    if ((low & 0x8000) != (high & 0x8000)) {
      if (!((low & 0x4000) && !(high & 0x4000))) break;
      // Flips bit 14 of the code word, so that the shift moves it in step with low and high.
      bitRegister.R ^= 0x40000000u;
      low &= 0x3FFF;
      high |= 0x4000;
    }
    ShiftCode();
    low = static_cast<uint16_t>(low << 1);
    high = static_cast<uint16_t>((high << 1) | 1);
  }
}

int DecodeSymbol(AdaptiveModel& model) {
  uint16_t& low = rangeDecoder.low;
  uint16_t& high = rangeDecoder.high;
  const uint32_t total = model.entries[0].cumFreq;
  const uint32_t range = static_cast<uint32_t>(high) - low + 1;
  const uint32_t quotient = ((static_cast<uint32_t>(CodeWord()) - low + 1) * total - 1) / range;
  const auto target = static_cast<int16_t>(static_cast<uint16_t>(quotient));
  // Stopping at symbolCount makes the last symbol the fallback when no entry qualifies.
  int32_t i = 1;
  while (i < model.symbolCount && static_cast<int16_t>(model.entries[i].cumFreq) > target) ++i;
  const uint32_t symLow = model.entries[i].cumFreq;
  const uint32_t symHigh = model.entries[i - 1].cumFreq;
  const int symbol = model.entries[i - 1].symbol;
  // Raising entries 0 to i - 1 increases only the decoded symbol's frequency; the bounds and total
  // were saved beforehand.
  for (int32_t k = 0; k < i; ++k) model.entries[k].cumFreq += AdaptiveModel::kIncrement;
  // high comes first because both formulas need the old low.
  high = static_cast<uint16_t>(low + (range * symHigh) / total - 1);
  low = static_cast<uint16_t>(low + (range * symLow) / total);
  Renormalize(low, high);
  // Rescaling may reorder the entries, so symbol was fetched earlier.
  if (model.entries[0].cumFreq > AdaptiveModel::kRescaleLimit) model.Rescale();
  return symbol;
}

int32_t DecodeEntry(platform::FileHandle outputFile, int32_t size, int32_t notice,
                    const char* entryName) {
  return entryDecoder.DecodeEntryWith(Steps, outputFile, size, notice, entryName);
}

}  // namespace reference

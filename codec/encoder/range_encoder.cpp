// Range encoder: narrows and renormalises exactly as RangeDecoder::DecodeSymbol does, so
// both sides hold the same low, high and model after every symbol; code bits come out of
// the classic shift / pending-bit scheme and are merged with the raw fields at the end.
#include "codec/encoder/range_encoder.h"

#include <cassert>

namespace {

inline constexpr uint16_t kHalf = 0x8000;
inline constexpr uint16_t kQuarter = 0x4000;
// The decoder's register holds codeWord (16 bits) and a queue of 1..8 unread bits, and
// refills the queue the moment its last bit is taken: after consuming P bits past the
// first code word it has read 3 + floor(P / 8) bytes.
inline constexpr uint64_t kRegisterLeadBytes = 3;

}  // namespace

void BitBuffer::PutBits(uint32_t value, int count) {
  assert(count >= 0 && count <= 32 && accumulatorBits_ < 8);
  if (count == 0) return;
  const uint64_t mask = (uint64_t{1} << count) - 1;
  accumulator_ = (accumulator_ << count) | (value & mask);
  accumulatorBits_ += count;
  bitCount_ += static_cast<uint64_t>(count);
  while (accumulatorBits_ >= 8) {
    accumulatorBits_ -= 8;
    bytes_.push_back(static_cast<uint8_t>(accumulator_ >> accumulatorBits_));
  }
  accumulator_ &= (uint64_t{1} << accumulatorBits_) - 1;
}

void BitBuffer::Flush() {
  if (accumulatorBits_ == 0) return;
  bytes_.push_back(static_cast<uint8_t>(accumulator_ << (8 - accumulatorBits_)));
  accumulator_ = 0;
  accumulatorBits_ = 0;
}

uint32_t BitBuffer::BitsAt(uint64_t index, int count) const {
  uint64_t window = 0;  // the bytes holding bits index .. index + count - 1
  const size_t first = static_cast<size_t>(index >> 3);
  const size_t last = static_cast<size_t>((index + static_cast<uint64_t>(count) + 7) >> 3);
  for (size_t k = first; k < last; ++k) window = (window << 8) | bytes_[k];
  const int below = static_cast<int>((last - first) * 8 - (index & 7)) - count;
  return static_cast<uint32_t>((window >> below) & ((uint64_t{1} << count) - 1));
}

void RangeEncoder::Encode(AdaptiveModel& model, int symbol) {
  // Find the symbol's entry j (the decoder finds i = j + 1) and add the increment to
  // entries 0..j in the same pass; entries 0..n-1 hold every symbol once.
  const uint32_t total = model.entries[0].cumFreq;
  int32_t j = 0;
  for (; model.entries[j].symbol != symbol; ++j) {
    assert(j + 1 < model.symbolCount);
    model.entries[j].cumFreq += AdaptiveModel::kIncrement;
  }
  const uint32_t symLow = model.entries[j + 1].cumFreq;
  const uint32_t symHigh = model.entries[j].cumFreq;
  model.entries[j].cumFreq += AdaptiveModel::kIncrement;

  const uint32_t range = static_cast<uint32_t>(high_) - low_ + 1;
  high_ = static_cast<uint16_t>(low_ + (range * symHigh) / total - 1);
  low_ = static_cast<uint16_t>(low_ + (range * symLow) / total);

  // The decoder's loop, step for step; the shift drops bit 15 in both branches, which
  // after an underflow (bit 14 flipped) equals subtracting a quarter before doubling.
  for (;;) {
    if ((low_ & kHalf) == (high_ & kHalf)) {
      EmitCodeBit((low_ & kHalf) != 0);
    } else if ((low_ & kQuarter) && !(high_ & kQuarter)) {
      ++pendingBits_;
      low_ &= 0x3FFF;
      high_ |= kQuarter;
    } else {
      break;
    }
    ++shifts_;
    low_ = static_cast<uint16_t>(low_ << 1);
    high_ = static_cast<uint16_t>((high_ << 1) | 1);
  }

  if (model.entries[0].cumFreq > AdaptiveModel::kRescaleLimit) model.Rescale();
}

void RangeEncoder::PutRawBits(uint32_t value, int count) {
  assert(count >= 0 && count <= 32);
  if (count == 0) return;
  raw_.push_back(RawField{shifts_, value, count});
  rawBitCount_ += static_cast<uint64_t>(count);
}

void RangeEncoder::EmitCodeBit(bool bit) {
  code_.Put(bit);
  const uint32_t opposite = bit ? 0u : 0xFFFFFFFFu;
  for (; pendingBits_ >= 32; pendingBits_ -= 32) code_.PutBits(opposite, 32);
  code_.PutBits(opposite, static_cast<int>(pendingBits_));
  pendingBits_ = 0;
}

std::vector<uint8_t> RangeEncoder::Finish() {
  // Two more bits pick a value inside [low, high] whatever follows them: after
  // renormalisation low < 0x4000 <= 0x8000 <= high, or low < 0x8000 and high >= 0xC000,
  // so 01xx... or 10xx... lies inside.
  ++pendingBits_;
  EmitCodeBit(low_ >= kQuarter);
  // The last codeWord holds code bits shifts_..shifts_ + 15; fill them up to there, so that
  // every raw field has its place.
  while (code_.BitCount() < shifts_ + 16) code_.Put(false);
  return Merge();
}

std::vector<uint8_t> RangeEncoder::Merge() {
  code_.Flush();
  BitBuffer out;
  uint64_t copied = 0;  // code bits moved to out so far
  const auto copyCodeUpTo = [&](uint64_t end) {
    for (; copied + 32 <= end; copied += 32) out.PutBits(code_.BitsAt(copied, 32), 32);
    const int rest = static_cast<int>(end - copied);
    if (rest > 0) out.PutBits(code_.BitsAt(copied, rest), rest);
    copied = end;
  };
  for (const RawField& field : raw_) {  // in order of shift
    if (field.shift + 16 > copied) copyCodeUpTo(field.shift + 16);
    out.PutBits(field.value, field.count);
  }
  copyCodeUpTo(code_.BitCount());
  out.Flush();
  std::vector<uint8_t> bytes = std::move(out.Bytes());
  const uint64_t consumed = shifts_ + rawBitCount_;
  // The merged bits number consumed + 16, so this only ever pads.
  assert(bytes.size() <= kRegisterLeadBytes + consumed / 8);
  bytes.resize(static_cast<size_t>(kRegisterLeadBytes + consumed / 8), 0);
  return bytes;
}

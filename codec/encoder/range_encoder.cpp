// Range encoder: narrows and renormalises exactly as RangeDecoder::DecodeSymbol does, so
// both sides hold the same low, high and model after every symbol; code bits come out of
// the classic shift / pending-bit scheme, the raw fields going in among them at their
// places as soon as the code bits before those are out.
#include "codec/encoder/range_encoder.h"

#include <bit>
#include <cassert>
#include <cstring>

namespace {

inline constexpr uint16_t kQuarter = 0x4000;
// The decoder's register holds codeWord (16 bits) and a queue of 1..8 unread bits, and
// refills the queue the moment its last bit is taken: after consuming P bits past the
// first code word it has read 3 + floor(P / 8) bytes.
inline constexpr uint64_t kRegisterLeadBytes = 3;
inline constexpr size_t kQueueCompaction = 4096;  // fields gone out before the queue moves

}  // namespace

void BitBuffer::PutWord() {
  // Bits above the word stay in the accumulator unmasked: the next word's cast drops them.
  accumulatorBits_ -= 32;
  const auto word = static_cast<uint32_t>(accumulator_ >> accumulatorBits_);
  const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                            static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
  bytes_.insert(bytes_.end(), bytes, bytes + 4);
}

void BitBuffer::Flush() {
  for (; accumulatorBits_ >= 8; accumulatorBits_ -= 8) {
    bytes_.push_back(static_cast<uint8_t>(accumulator_ >> (accumulatorBits_ - 8)));
  }
  if (accumulatorBits_ > 0) {
    bytes_.push_back(static_cast<uint8_t>(accumulator_ << (8 - accumulatorBits_)));
  }
  accumulator_ = 0;
  accumulatorBits_ = 0;
}

SymbolBounds TakeSymbol(AdaptiveModel& model, int symbol) {
  // Find the symbol's entry j (the decoder finds i = j + 1) and add the increment to
  // entries 0..j in the same pass; entries 0..n-1 hold every symbol once.
  SymbolBounds bounds;
  bounds.total = model.entries[0].cumFreq;
  int32_t j = 0;
  for (; model.entries[j].symbol != symbol; ++j) {
    assert(j + 1 < model.symbolCount);
    model.entries[j].cumFreq += AdaptiveModel::kIncrement;
  }
  bounds.low = model.entries[j + 1].cumFreq;
  bounds.high = model.entries[j].cumFreq;
  model.entries[j].cumFreq += AdaptiveModel::kIncrement;
  return bounds;
}

SymbolBounds TakeSymbol(IndexedModel& indexed, int symbol) {
  ModelEntry* const entries = indexed.model.entries;
  const int32_t j = indexed.entryOf[symbol - indexed.firstSymbol];
  assert(entries[j].symbol == symbol);
  const SymbolBounds bounds{entries[j + 1].cumFreq, entries[j].cumFreq, entries[0].cumFreq};
  // Each entry as one 32-bit unit, cumFreq in its low half on a little-endian machine:
  // the increment never carries into the symbol (cumFreq stays below 3809), and the
  // compiler turns the loop into vector adds.
  if constexpr (std::endian::native == std::endian::little) {
    static_assert(sizeof(ModelEntry) == sizeof(uint32_t));
    for (int32_t k = 0; k <= j; ++k) {
      uint32_t unit;
      std::memcpy(&unit, entries + k, sizeof unit);
      unit += AdaptiveModel::kIncrement;
      std::memcpy(entries + k, &unit, sizeof unit);
    }
  } else {
    for (int32_t k = 0; k <= j; ++k) entries[k].cumFreq += AdaptiveModel::kIncrement;
  }
  return bounds;
}

void RescaleIfDue(AdaptiveModel& model) {
  if (model.entries[0].cumFreq > AdaptiveModel::kRescaleLimit) model.Rescale();
}

void RescaleIfDue(IndexedModel& indexed) {
  if (indexed.model.entries[0].cumFreq <= AdaptiveModel::kRescaleLimit) return;
  indexed.model.Rescale();
  indexed.Reindex();
}

void AdaptModel(IndexedModel& model, int symbol) {
  TakeSymbol(model, symbol);
  RescaleIfDue(model);
}

void IndexedModel::Init(int32_t count, int32_t first) {
  model.Init(count, first);
  firstSymbol = first;
  Reindex();
}

void IndexedModel::Reindex() {
  for (int32_t k = 0; k < model.symbolCount; ++k)
    entryOf[model.entries[k].symbol - firstSymbol] = static_cast<uint8_t>(k);
}

// The decoder's renormalisation in one go (see LocalState::Renormalize): k shifts while
// the top bits of low and high agree, each sending that bit, then a run of m underflow
// shifts, whose bits are settled by the next bit sent. Bit for bit the single-shift
// loop; with the output in 32-bit words, the fast level's instructions fell from 1.94 G
// to 1.49 G for 5.4 MB.
void RangeEncoder::Renormalize() {
  const uint32_t lowBound = uint32_t{low_} << 16;
  const uint32_t highBound = (uint32_t{high_} << 16) | 0xFFFFu;
  const int k = __builtin_clz(lowBound ^ highBound);  // <= 16: the low halves differ
  if (k > 0) EmitCodeBits(low_ >> (16 - k), k);
  const uint32_t underflow = ((lowBound << k) & ~(highBound << k)) << 1;
  const int m = __builtin_clz(~underflow);  // its low 17 bits are ones
  pendingBits_ += static_cast<uint64_t>(m);
  const int shift = k + m;
  const uint32_t flip = underflow & 0x80000000u;  // set when m > 0
  low_ = static_cast<uint16_t>(((lowBound << shift) ^ flip) >> 16);
  high_ = static_cast<uint16_t>((((highBound << shift) | 0xFFFFu) ^ flip) >> 16);
  shifts_ += static_cast<uint64_t>(shift);
}

void RangeEncoder::EmitCodeBits(uint32_t bits, int count) {
  if (pendingBits_ == 0) {
    PutCode(bits, count);
    return;
  }
  EmitCodeBit(((bits >> (count - 1)) & 1u) != 0);  // with the pending bits after it
  PutCode(bits, count - 1);
}

void RangeEncoder::EmitCodeBit(bool bit) {
  PutCode(bit ? 1u : 0u, 1);
  PutCodeRun(!bit, pendingBits_);
  pendingBits_ = 0;
}

void RangeEncoder::PutRawBits(uint32_t value, int count) {
  assert(count >= 0 && count <= 32);
  if (count == 0) return;
  // At most shifts_ code bits are out (pending ones wait), fewer than its place needs.
  // Fields that went out leave the queue now and then; only a few ever wait.
  if (waitingHead_ >= kQueueCompaction) {
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(waitingHead_));
    waitingHead_ = 0;
  }
  waiting_.push_back(RawField{shifts_, value, count});
  rawBitCount_ += static_cast<uint64_t>(count);
}

void RangeEncoder::PutCode(uint32_t bits, int count) {
  while (waitingHead_ < waiting_.size()) {
    const RawField& field = waiting_[waitingHead_];
    const uint64_t place = field.shift + 16;  // code bits that go before the field
    if (codeBits_ + static_cast<uint64_t>(count) < place) break;
    const int before = static_cast<int>(place - codeBits_);
    if (before > 0) out_.PutBits(bits >> (count - before), before);
    codeBits_ += static_cast<uint64_t>(before);
    count -= before;
    out_.PutBits(field.value, field.count);
    ++waitingHead_;
  }
  out_.PutBits(bits, count);
  codeBits_ += static_cast<uint64_t>(count);
}

void RangeEncoder::PutCodeRun(bool bit, uint64_t count) {
  const uint32_t bits = bit ? 0xFFFFFFFFu : 0u;
  for (; count >= 32; count -= 32) PutCode(bits, 32);
  PutCode(bits, static_cast<int>(count));
}

void RangeEncoder::TakeBytes(std::vector<uint8_t>& into) {
  std::vector<uint8_t>& bytes = out_.Bytes();
  into.insert(into.end(), bytes.begin(), bytes.end());
  taken_ += bytes.size();
  bytes.clear();  // keeps its capacity for the next piece
}

void RangeEncoder::Finish(std::vector<uint8_t>& into) {
  // Two more bits pick a value inside [low, high] whatever follows them: after
  // renormalisation low < 0x4000 <= 0x8000 <= high, or low < 0x8000 and high >= 0xC000,
  // so 01xx... or 10xx... lies inside.
  ++pendingBits_;
  EmitCodeBit(low_ >= kQuarter);
  // The last codeWord holds code bits shifts_..shifts_ + 15; fill them up to there, so
  // that every raw field has its place (and goes out).
  if (codeBits_ < shifts_ + 16) PutCodeRun(false, shifts_ + 16 - codeBits_);
  assert(waitingHead_ == waiting_.size());
  out_.Flush();
  const uint64_t consumed = shifts_ + rawBitCount_;
  const uint64_t wanted = kRegisterLeadBytes + consumed / 8;
  // The merged bits number consumed + 16, so this only ever pads.
  assert(taken_ + out_.Bytes().size() <= wanted);
  TakeBytes(into);
  into.resize(into.size() + static_cast<size_t>(wanted - taken_), 0);
  taken_ = wanted;
}

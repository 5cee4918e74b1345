// The encoding half of the 16-bit range coder: the exact mirror of RangeDecoder over the
// same AdaptiveModel (same narrowing, renormalisation and model updates), plus the raw bit
// fields the decoder takes with ReadBits between symbols. Finish merges both into the
// byte sequence the decoder reads after the file table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/adaptive_model.h"

// A growing sequence of bits, first bit highest within each byte. Bits gather in a
// 64-bit accumulator and leave it 32 at a time.
class BitBuffer {
 public:
  // count (0..32) bits of value, highest first.
  void PutBits(uint32_t value, int count) {
    if (count == 0) return;
    accumulator_ = (accumulator_ << count) | (value & (0xFFFFFFFFu >> (32 - count)));
    accumulatorBits_ += count;
    if (accumulatorBits_ >= 32) PutWord();
  }
  // Pushes the bits still in the accumulator out, the last byte filled up with zeros.
  void Flush();
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  // The oldest 32 bits of the accumulator leave as four bytes.
  void PutWord();

  std::vector<uint8_t> bytes_;
  uint64_t accumulator_ = 0;  // its low accumulatorBits_ (< 32 between calls) bits are kept
  int accumulatorBits_ = 0;
};

// A model with the encoder's index from symbol to entry, which saves the search through
// the entries (26 deep on average for literals of 32-bit code): the fast level took 1.21 G
// instructions for 5.4 MB with the search, 1.09 G without. Only a rebuild reorders the
// entries, and only a rescale can rebuild, so the index is made again after each.
struct IndexedModel {
  AdaptiveModel model;
  int32_t firstSymbol = 0;
  uint8_t entryOf[AdaptiveModel::kMaxSymbols] = {};  // by symbol - firstSymbol

  void Init(int32_t count, int32_t first);
  void Reindex();
};

// A symbol's cumulative range [low, high) out of total, as the model held them before
// the symbol was taken.
struct SymbolBounds {
  uint32_t low;
  uint32_t high;
  uint32_t total;
};
// The model's half of coding a symbol: adds the increment to the symbol's entry and every
// entry before it (as the decoder's update does) and returns the bounds from before.
// The caller rescales afterwards when the total has passed the limit (RescaleIfDue).
SymbolBounds TakeSymbol(AdaptiveModel& model, int symbol);
SymbolBounds TakeSymbol(IndexedModel& model, int symbol);
void RescaleIfDue(AdaptiveModel& model);
void RescaleIfDue(IndexedModel& model);
// TakeSymbol and the rescale: the model as the decoder leaves it, without any coding.
void AdaptModel(IndexedModel& model, int symbol);

class RangeEncoder {
 public:
  // Codes symbol (a value held by model) and updates model as DecodeSymbol does.
  void Encode(AdaptiveModel& model, int symbol) { Code(TakeSymbol(model, symbol), model); }
  void Encode(IndexedModel& model, int symbol) { Code(TakeSymbol(model, symbol), model); }
  // count (0..32) raw bits of value, highest first, where the decoder's ReadBits takes
  // them at this point of the symbol sequence.
  void PutRawBits(uint32_t value, int count);
  // Terminates the interval and returns the coded bytes: code bits and raw fields merged,
  // padded so that the decoder's register (which runs 24 bits ahead of what it has
  // consumed) never asks for a byte past the end. The encoder is spent afterwards.
  std::vector<uint8_t> Finish();

 private:
  // A raw field belongs right after code bit shift + 15: after `shift` shifts the
  // decoder's codeWord holds code bits shift..shift + 15, and ReadBits takes the stream
  // bits that follow them. Code bits come out later than their shift (an underflow's
  // bit is settled by the next bit sent), so a field waits until the code bits before
  // its place are out.
  struct RawField {
    uint64_t shift;
    uint32_t value;
    int count;
  };

  template <class Model>
  void Code(const SymbolBounds& bounds, Model& model) {
    const uint32_t range = static_cast<uint32_t>(high_) - low_ + 1;
    high_ = static_cast<uint16_t>(low_ + (range * bounds.high) / bounds.total - 1);
    low_ = static_cast<uint16_t>(low_ + (range * bounds.low) / bounds.total);
    Renormalize();
    RescaleIfDue(model);
  }
  void Renormalize();
  // The first of count (1..16) code bits, the pending ones after it, then the rest.
  void EmitCodeBits(uint32_t bits, int count);
  void EmitCodeBit(bool bit);
  // count (0..32) code bits, the waiting raw fields put in at their places among them.
  void PutCode(uint32_t bits, int count);
  void PutCodeRun(bool bit, uint64_t count);

  uint16_t low_ = 0;
  uint16_t high_ = 0xFFFF;
  uint64_t pendingBits_ = 0;  // underflow shifts whose bit is the opposite of the next one
  uint64_t shifts_ = 0;
  uint64_t codeBits_ = 0;     // code bits put out so far
  uint64_t rawBitCount_ = 0;
  BitBuffer out_;             // code bits and raw fields, in the decoder's order
  std::vector<RawField> waiting_;  // raw fields not yet put out, from waitingHead_ on
  size_t waitingHead_ = 0;
};

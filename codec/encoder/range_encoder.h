// The encoding half of the 16-bit range coder: the exact mirror of RangeDecoder over the
// same AdaptiveModel (same narrowing, renormalisation and model updates), plus the raw bit
// fields the decoder takes with ReadBits between symbols. Finish merges both into the
// byte sequence the decoder reads after the file table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/range_decoder.h"

// A growing sequence of bits, first bit highest within each byte. Bits gather in a
// small accumulator and leave it as whole bytes.
class BitBuffer {
 public:
  // count (0..32) bits of value, highest first.
  void PutBits(uint32_t value, int count);
  void Put(bool bit) { PutBits(bit ? 1u : 0u, 1); }
  // count (0..32) bits from index on. REQUIRES: index + count <= BitCount(), and
  // Flush() called first when they reach into a partial last byte.
  uint32_t BitsAt(uint64_t index, int count) const;
  // Pushes a partial last byte out, filled up with zero bits.
  void Flush();
  uint64_t BitCount() const { return bitCount_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t accumulator_ = 0;  // the last accumulatorBits_ (< 8 between calls) bits
  int accumulatorBits_ = 0;
  uint64_t bitCount_ = 0;
};

class RangeEncoder {
 public:
  // Codes symbol (a value held by model) and updates model as DecodeSymbol does.
  void Encode(AdaptiveModel& model, int symbol);
  // count (0..32) raw bits of value, highest first, where the decoder's ReadBits takes
  // them at this point of the symbol sequence.
  void PutRawBits(uint32_t value, int count);
  // Terminates the interval and returns the coded bytes: code bits and raw fields merged,
  // padded so that the decoder's register (which runs 24 bits ahead of what it has
  // consumed) never asks for a byte past the end. The encoder is spent afterwards.
  std::vector<uint8_t> Finish();

  // Renormalisation shifts so far; the decoder has made as many at the same point.
  uint64_t ShiftCount() const { return shifts_; }

 private:
  // A raw field belongs right after code bit shift + 15: after `shift` shifts the
  // decoder's codeWord holds code bits shift..shift + 15, and ReadBits takes the stream
  // bits that follow them.
  struct RawField {
    uint64_t shift;
    uint32_t value;
    int count;
  };

  void EmitCodeBit(bool bit);
  std::vector<uint8_t> Merge();

  uint16_t low_ = 0;
  uint16_t high_ = 0xFFFF;
  uint64_t pendingBits_ = 0;  // underflow shifts whose bit is the opposite of the next one
  uint64_t shifts_ = 0;
  uint64_t rawBitCount_ = 0;
  BitBuffer code_;
  std::vector<RawField> raw_;
};

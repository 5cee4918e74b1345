// The decoding half of the 16-bit range coder: the interval, and one symbol at a time
// from an adaptive model, taking code bits from the bit register's codeWord. The work is
// done inline, on a copy of the decoder's hot state held in locals (the register with the
// window's cursor, and the interval): RangeDecoder::DecodeSymbol and the loops of steps
// (run_steps.h) are both built from LocalState, so both decode alike.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/adaptive_model.h"
#include "codec/bit_input.h"
#include "codec/hot.h"

// Exact division by a model's total through a multiply: for a divisor d below 4096 and a
// dividend x of at most 65536 * d (range times a cumulative frequency), magic
// floor(2^40 / d) + 1 gives floor(x / d) = (x * magic) >> 40. The rounding error
// x * (magic * d - 2^40) / (d * 2^40) stays below d / 2^24, less than the 1 / d that a
// quotient's fraction keeps from the next integer while d * d < 2^24; and x * magic
// stays below 2^57. Two divisions per symbol, on its dependency chain, become a table
// load and two multiplies: 10% less CPU time for the step loop (0.51 s against 0.57 s,
// best of 9 runs over the 34 MB corpus). The table takes 32 KB.
class TotalReciprocals {
 public:
  static constexpr uint32_t kLimit = 4096;  // divisors 1..4095; totals stay at or below 3808

  constexpr TotalReciprocals() : magic_{} {
    for (uint32_t d = 1; d < kLimit; ++d) magic_[d] = (uint64_t{1} << kShift) / d + 1;
  }
  // REQUIRES: 1 <= divisor < kLimit, dividend <= 65536 * divisor.
  constexpr uint32_t Divide(uint32_t dividend, uint32_t divisor) const {
    return static_cast<uint32_t>((uint64_t{dividend} * magic_[divisor]) >> kShift);
  }

 private:
  static constexpr int kShift = 40;
  uint64_t magic_[kLimit];
};
inline constexpr TotalReciprocals totalReciprocals{};

// The interval of the range decoder; the code value is codeWord of the bit register.
// Start once per archive open; the interval then runs on across all entries.
struct RangeDecoder {
  uint16_t low = 0;
  uint16_t high = 0xFFFF;  // inclusive

  void Start();
  // One symbol from model, with the model's update and the interval's renormalisation;
  // the loops of steps use the same code in its inline form, LocalState.
  int DecodeSymbol(AdaptiveModel& model);
};
extern RangeDecoder rangeDecoder;

// The search for a symbol when codeWord lies outside [low, high], which only damaged
// input gives: the quotient, taken modulo 2^32 and read as a signed 16-bit number, may
// then be negative or not below the total. Returns i, the first entry from 1 on whose
// cumFreq is at or below it as signed 16-bit numbers, or n when there is none, and adds
// the increment to entries 0..i-1.
int32_t FindAndUpdateDamaged(AdaptiveModel& model, uint32_t codeOffset, uint32_t range);

// REQUIRES: target < entries[0].cumFreq, which holds whenever codeWord lies in
// [low, high]. Then entry n (cumFreq 0) is at or below the target, so the search stops
// by n without a bound check, and the entries above the target are exactly 0..i-1: the
// increment goes to them in the same pass. Returns i, 1..n; entries[i - 1] has been
// incremented already. Literal models are searched 26 entries deep on average in 32-bit
// code. A search of four entries per SSE2 compare that stopped at the first block
// holding the symbol ran 10% slower than this loop (0.51 s against 0.46 s of CPU on the
// 34 MB corpus) with 21% fewer instructions: the loop's exit is predicted, while the
// block search puts a mask, a bit scan and a load on the path to the symbol's bounds.
// The vector paths (step_loop_sse2.cpp, step_loop_avx2.cpp) therefore compare every
// block of the model: their loops end by the model's size, never by the data.
QCODEC_HOT int32_t FindAndUpdate(ModelEntry* entries, uint32_t target) {
  entries[0].cumFreq = static_cast<uint16_t>(entries[0].cumFreq + AdaptiveModel::kIncrement);
  int32_t i = 1;
  for (; entries[i].cumFreq > target; ++i) {
    entries[i].cumFreq = static_cast<uint16_t>(entries[i].cumFreq + AdaptiveModel::kIncrement);
  }
  return i;
}

// How a loop of steps finds a symbol in a model and increments the entries above it: a
// policy of LocalState::DecodeSymbol. Find gets the model's entries, the number n of
// entries to compare (symbolCount, or more: those past it hold 0) and the target as a
// fraction, scaled / range (target = scaled / range, truncated), and returns i as
// FindAndUpdate does. REQUIRES: scaled < total * range and total below
// TotalReciprocals::kLimit, so that cumFreq * range and scaled stay below 2^28. This one
// divides and searches entry by entry: the portable path, for processors without SSE2.
struct ScalarSearch {
  QCODEC_HOT static int32_t Find(ModelEntry* entries, int32_t /*n*/, uint32_t scaled,
                                 uint32_t range) {
    return FindAndUpdate(entries, scaled / range);
  }
};

// REQUIRES: value != 0.
QCODEC_HOT int LeadingZeros(uint32_t value) { return __builtin_clz(value); }

QCODEC_HOT uint64_t LoadBigEndian64(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// The hot state of the decoder, copied into locals, where the compiler keeps it in
// registers as long as its address never escapes. Load and Store convert from and to
// the process-wide bit register, stream and interval; everything in between works on the
// copy. The copy holds the register's bits in a wider form: codeWord on top of a 64-bit
// word, then `avail` stream bits already fetched. While 8 or more bytes are buffered it
// fetches whole bytes ahead in one load; within the last 8 bytes of a buffer it fetches
// a byte only where the register would reload, so that a refill of the buffer (and its
// events) happens exactly when it would. Store gives the bytes fetched ahead back.
//
// Bits below the fetched ones are zero or the stream bits that follow (a whole-word load
// leaves part of the next byte there), so that ORing a fetched byte in is exact. Against
// the byte-wise 32-bit register in locals, this form saved 12% of the step loop's CPU
// time (0.53 s against 0.60 s, best of 7).
struct LocalState {
  uint64_t bits;          // 63..48 codeWord, then the avail fetched bits, first bit highest
  int32_t avail;          // 1..48 between operations
  const uint8_t* cursor;  // the stream after the last fetched byte
  int32_t bytesLeft;
  uint32_t lowBound;   // low << 16
  uint32_t highBound;  // high << 16 | 0xFFFF: both shift as wholes, high taking in ones

  QCODEC_HOT static LocalState Load() {
    const uint32_t R = bitRegister.R;
    // The sentinel's place tells how many queue bits are left: 8 right after a reload,
    // 1 when it has reached bit 7. A register without a sentinel (never primed) reloads
    // after its next shift, as with one queue bit.
    const int queued = 8 - std::countr_zero((R & 0xFFu) | 0x80u);
    const uint32_t queue = R & (0xFF00u << (8 - queued)) & 0xFF00u;
    LocalState state;
    state.bits = (uint64_t{R & 0xFFFF0000u} | queue) << 32;
    state.avail = queued;
    state.cursor = byteWindow.cursor;
    state.bytesLeft = byteWindow.bytesLeft;
    state.lowBound = uint32_t{rangeDecoder.low} << 16;
    state.highBound = (uint32_t{rangeDecoder.high} << 16) | 0xFFFFu;
    return state;
  }

  QCODEC_HOT void Store() const {
    // The register always holds 1..8 queue bits (it reloads the moment its queue empties);
    // whole bytes beyond those were fetched ahead, from the current buffer, and go back.
    const int32_t ahead = (avail - 1) >> 3;
    const int queued = avail - 8 * ahead;
    const auto top = static_cast<uint32_t>(bits >> 32);
    bitRegister.R =
        (top & 0xFFFF0000u) | (top & (0xFF00u << (8 - queued)) & 0xFF00u) | (1u << (8 - queued));
    byteWindow.cursor = cursor - ahead;
    byteWindow.bytesLeft = bytesLeft + ahead;
    rangeDecoder.low = static_cast<uint16_t>(lowBound >> 16);
    rangeDecoder.high = static_cast<uint16_t>(highBound >> 16);
  }

  // One byte, as the register's reload takes it. REQUIRES: avail <= 40.
  QCODEC_HOT void FetchByte() {
    uint8_t byte;
    if (--bytesLeft >= 0) {
      byte = *cursor++;
    } else {
      const RefilledInput refilled = RefillFromLocals(cursor, bytesLeft);
      cursor = refilled.cursor;
      bytesLeft = refilled.bytesLeft;
      byte = refilled.byte;
    }
    bits |= uint64_t{byte} << (40 - avail);
    avail += 8;
  }

  // Makes avail exceed need (at most 32), so that taking need bits leaves at least one, as
  // the register does. Within the last 8 bytes of the buffer, a byte at a time: that
  // fetches exactly the bytes the register's reloads would fetch while need bits go.
  QCODEC_HOT void Ensure(int need) {
    if (avail > need) return;
    if (bytesLeft >= 8) {
      bits |= LoadBigEndian64(cursor) >> (16 + avail);
      const int32_t taken = (48 - avail) >> 3;
      cursor += taken;
      bytesLeft -= taken;
      avail += 8 * taken;  // 41..48
      return;
    }
    while (avail <= need) FetchByte();
  }

  // count (0..16) ShiftCodes at once.
  QCODEC_HOT void ShiftCode(int count) {
    Ensure(count);
    bits <<= count;
    avail -= count;
  }

  // ReadBits on the copy: the next count (0..32) bits after codeWord, first bit highest;
  // codeWord stays.
  QCODEC_HOT uint32_t ReadBits(int count) {
    Ensure(count);
    const auto value = static_cast<uint32_t>(((bits << 16) >> 1) >> (63 - count));
    constexpr uint64_t kCodeWord = 0xFFFF000000000000u;
    bits = (bits & kCodeWord) | ((bits << count) & ~kCodeWord);
    avail -= count;
    return value;
  }

  // The renormalisation loop in one go. While the top bits of low and high agree, it
  // shifts (k times: the leading equal bits). Then they differ, and each underflow step
  // keeps them differing, so a run of m underflows follows: the positions from bit 14
  // down where low holds 1 and high 0. Of the m flips of codeWord bit 14 only the last
  // survives the shifts after it, ending in bit 15; likewise low's last cleared bit and
  // high's last set bit end in bit 15. k + m <= 16: low has zeros in its last k bits,
  // which end the run. Renormalising one bit at a time took 74 instructions a symbol
  // (22% of all, callgrind over 5.7 MB); this form with the shift of the wide register
  // takes 32.
  QCODEC_HOT void Renormalize() {
    const int k = LeadingZeros(lowBound ^ highBound);  // <= 16: the low halves differ
    const uint32_t underflow = ((lowBound << k) & ~(highBound << k)) << 1;
    const int m = LeadingZeros(~underflow);  // its low 17 bits are ones
    const int shift = k + m;
    const uint32_t flip = underflow & 0x80000000u;  // set when m > 0
    lowBound = (lowBound << shift) ^ flip;
    highBound = ((highBound << shift) | 0xFFFFu) ^ flip;
    ShiftCode(shift);
    bits ^= uint64_t{flip} << 32;
  }

  // RangeDecoder::DecodeSymbol on the copy, with Search's way through the model. A vector
  // search compares the entries below kSpan, or below symbolCount when kSpan is 0: a span
  // known when compiling unrolls the search into straight code, and entries past
  // symbolCount hold 0, so a span of kMaxSymbols serves every model.
  template <class Search, int32_t kSpan = 0>
  QCODEC_HOT int DecodeSymbol(AdaptiveModel& model) {
    ModelEntry* const entries = model.entries;
    const uint32_t total = entries[0].cumFreq;
    const uint32_t low = lowBound >> 16;
    const uint32_t range = ((highBound - lowBound) >> 16) + 1;  // at most 65536
    const uint32_t codeOffset = static_cast<uint32_t>(bits >> 48) - low;
    // codeWord in [low, high]: no wrap, and the target lies in 0..total-1. A model whose
    // total breaks the 3800 limit can only be made by hand; it takes the long way.
    const bool usual = codeOffset < range && total < TotalReciprocals::kLimit;
    const int32_t span = kSpan != 0 ? kSpan : model.symbolCount;
    const int32_t i = usual ? Search::Find(entries, span,
                                           (codeOffset + 1) * total - 1, range)
                            : FindAndUpdateDamaged(model, codeOffset, range);
    const uint32_t symLow = entries[i].cumFreq;
    const uint32_t symHigh = entries[i - 1].cumFreq - AdaptiveModel::kIncrement;  // before
    const int symbol = entries[i - 1].symbol;
    // Both lines use the old low; 16-bit wrap, as the stored data were made.
    uint32_t highStep, lowStep;
    if (total < TotalReciprocals::kLimit) {
      highStep = totalReciprocals.Divide(range * symHigh, total);
      lowStep = totalReciprocals.Divide(range * symLow, total);
    } else {
      highStep = (range * symHigh) / total;
      lowStep = (range * symLow) / total;
    }
    highBound = ((low + highStep - 1) << 16) | 0xFFFFu;
    lowBound = (low + lowStep) << 16;
    Renormalize();
    if (entries[0].cumFreq > AdaptiveModel::kRescaleLimit) model.Rescale();
    return symbol;
  }
};

// Greedy: a match of 4 or more at the newest position with the same hash is taken as it
// is; every position, inside matches too, enters the table, so that repeats right after
// a match are found. Offsets stay below the window, and matches of 4 within reach.
#include "codec/encoder/fast_parser.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "codec/step_format.h"

namespace {

// 2^16 entries: 256 KB, inside the second-level cache.
inline constexpr int kHashBits = 16;

uint64_t Load64(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace

FastParser::FastParser(const uint8_t* data, size_t size, int32_t windowSize)
    : data_(data), size_(size), windowSize_(windowSize), newest_(size_t{1} << kHashBits, kNone) {
  assert(size < kNone);
}

uint32_t FastParser::Hash(size_t pos) const {
  uint32_t key;
  std::memcpy(&key, data_ + pos, sizeof key);
  return (key * 2654435761u) >> (32 - kHashBits);
}

uint32_t FastParser::Swap(size_t pos) {
  uint32_t& slot = newest_[Hash(pos)];
  const uint32_t previous = slot;
  slot = static_cast<uint32_t>(pos);
  return previous;
}

int32_t FastParser::CommonLength(size_t a, size_t b, int32_t limit) const {
  int32_t length = 0;
  // Eight bytes at a time while eight are left before the limit; the first differing
  // byte is the lowest set byte of the XOR on a little-endian machine, the highest on a
  // big-endian one.
  while (length + 8 <= limit) {
    const uint64_t difference = Load64(data_ + a + length) ^ Load64(data_ + b + length);
    if (difference != 0) {
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(difference)
                                                                  : std::countl_zero(difference);
      return length + bits / 8;
    }
    length += 8;
  }
  while (length < limit && data_[a + length] == data_[b + length]) ++length;
  return length;
}

void FastParser::ParseEntry(size_t begin, size_t end, std::vector<LzStep>& steps) {
  assert(end <= size_);
  // Positions from here on have no 4 bytes left to hash.
  const size_t hashable = size_ >= kMinLength ? size_ - kMinLength + 1 : 0;
  size_t pos = begin;
  while (pos < end) {
    const auto limit = static_cast<int32_t>(std::min<size_t>(kMaxMatch, end - pos));
    if (pos >= hashable || limit < kMinLength) {
      steps.push_back(LzStep{1, 0});
      ++pos;
      continue;
    }
    const uint32_t candidate = Swap(pos);
    int32_t length = 0;
    const size_t offset = candidate == kNone ? 0 : pos - candidate;
    if (offset != 0 && offset < static_cast<size_t>(windowSize_)) {
      length = CommonLength(candidate, pos, limit);
    }
    if (length < kMinLength || (length == 4 && offset > static_cast<size_t>(kMatch4Reach))) {
      steps.push_back(LzStep{1, 0});
      ++pos;
      continue;
    }
    steps.push_back(LzStep{length, static_cast<int32_t>(offset)});
    const size_t next = pos + static_cast<size_t>(length);
    for (++pos; pos < next; ++pos)
      if (pos < hashable) Swap(pos);
  }
}

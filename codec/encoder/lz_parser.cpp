// Hash chains over 3-byte prefixes, newest first, limited to the window; the parse is
// greedy with one step of lazy evaluation (zlib-style) on the higher levels. A match is
// only taken where the format can code it: length 3 within 4096 bytes, length 4 within
// 262144, every match within the window.
#include "codec/encoder/lz_parser.h"

#include <algorithm>
#include <cassert>

namespace {

inline constexpr int kHashBits = 17;
inline constexpr int32_t kMinMatch = 3;

}  // namespace

ParserOptions ParserOptionsForLevel(int level) {
  assert(level >= kMinLevel && level <= kMaxLevel);
  // chain depth, lazy, nice length; the depth roughly doubles per level.
  static constexpr ParserOptions kLevels[kMaxLevel] = {
      {4, false, 32},   {8, false, 64},   {16, true, 64},     {32, true, 128},   {64, true, 128},
      {128, true, 259}, {256, true, 259}, {1024, true, 259}, {4096, true, 259},
  };
  return kLevels[level - 1];
}

LzParser::LzParser(const uint8_t* data, size_t size, int32_t windowSize,
                   const ParserOptions& options)
    : data_(data),
      size_(size),
      windowSize_(windowSize),
      options_(options),
      head_(size_t{1} << kHashBits, -1),
      prevDelta_(static_cast<size_t>(windowSize), 0) {}

uint32_t LzParser::Hash(size_t pos) const {
  const uint32_t key = (uint32_t{data_[pos]} << 16) | (uint32_t{data_[pos + 1]} << 8) | data_[pos + 2];
  return (key * 2654435761u) >> (32 - kHashBits);
}

void LzParser::InsertUpTo(size_t pos) {
  const size_t hashable = size_ >= kMinMatch ? size_ - kMinMatch + 1 : 0;
  for (; inserted_ < pos; ++inserted_) {
    if (inserted_ >= hashable) continue;
    int64_t& newest = head_[Hash(inserted_)];
    const int64_t distance = newest < 0 ? 0 : static_cast<int64_t>(inserted_) - newest;
    prevDelta_[inserted_ & static_cast<size_t>(windowSize_ - 1)] =
        distance <= windowSize_ ? static_cast<uint32_t>(distance) : 0;
    newest = static_cast<int64_t>(inserted_);
  }
}

int32_t LzParser::CommonLength(size_t a, size_t b, int32_t limit) const {
  int32_t length = 0;
  while (length < limit && data_[a + length] == data_[b + length]) ++length;
  return length;
}

LzParser::Match LzParser::FindMatch(size_t pos, size_t end) const {
  assert(inserted_ == pos);
  Match best;
  const int32_t limit = static_cast<int32_t>(std::min<size_t>(kMaxMatch, end - pos));
  if (limit < kMinMatch) return best;
  int64_t candidate = head_[Hash(pos)];
  for (int32_t depth = options_.chainDepth; candidate >= 0 && depth > 0; --depth) {
    const int64_t distance = static_cast<int64_t>(pos) - candidate;
    if (distance > windowSize_) break;
    const size_t from = static_cast<size_t>(candidate);
    // Only a longer match helps; its byte at best.length must agree first.
    if (data_[from + best.length] == data_[pos + best.length]) {
      const int32_t length = CommonLength(from, pos, limit);
      const int32_t offset = static_cast<int32_t>(distance);
      if (length > best.length && length >= kMinMatch &&
          offset <= MaxMatchOffset(length, windowSize_)) {
        best = Match{length, offset};
        if (length >= options_.niceLength || length == limit) break;
      }
    }
    const uint32_t delta = prevDelta_[from & static_cast<size_t>(windowSize_ - 1)];
    if (delta == 0) break;
    candidate -= delta;
  }
  return best;
}

void LzParser::ParseEntry(size_t begin, size_t end, std::vector<LzStep>& steps) {
  assert(begin == inserted_ && end <= size_);
  size_t pos = begin;
  Match current = FindMatch(pos, end);
  while (pos < end) {
    if (current.length >= kMinMatch && options_.lazy && current.length < options_.niceLength &&
        pos + 1 < end) {
      InsertUpTo(pos + 1);
      const Match next = FindMatch(pos + 1, end);
      if (next.length > current.length) {
        steps.push_back(LzStep{1, 0});
        ++pos;
        current = next;
        continue;
      }
    }
    if (current.length < kMinMatch) {
      steps.push_back(LzStep{1, 0});
      ++pos;
    } else {
      steps.push_back(LzStep{current.length, current.offset});
      pos += static_cast<size_t>(current.length);
    }
    InsertUpTo(pos);
    current = FindMatch(pos, end);
  }
}

// Hash chains over 3-byte prefixes, newest first, limited to the window; the parse is
// greedy with one step of lazy evaluation (zlib-style) on the higher levels. A match is
// only taken where the format can code it: length 3 within 4096 bytes, length 4 within
// 262144, every match within the window.
#include "codec/encoder/lz_parser.h"

#include <algorithm>
#include <bit>
#include <cassert>

#include "codec/encoder/fast_parser.h"
#include "codec/encoder/optimal_parser.h"

namespace {

inline constexpr int kHashBits = 17;
inline constexpr int32_t kMinMatch = 3;

}  // namespace

ParserOptions ParserOptionsForLevel(int level) {
  assert(level >= kMinLevel && level <= kMaxLevel);
  // Level 1 is the fast greedy parse; 2 and 3 search hash chains; 4..9 price every match
  // the binary tree finds, the tree's depth and the length taken at once growing. On the
  // 34 MB benchmark corpus (CPU time, size): chains of 32 with lazy matching took 9.0 s
  // for 11.47 MB, the optimal parse of depth 8 took 8.8 s for 10.87 MB; from depth 16 to
  // 64 it gains only 0.6% more.
  constexpr ParseMethod kChains = ParseMethod::kHashChains;
  constexpr ParseMethod kOptimal = ParseMethod::kOptimal;
  static constexpr ParserOptions kLevels[kMaxLevel] = {
      {ParseMethod::kFast, 1, false, kMaxMatch},
      {kChains, 8, false, 64},
      {kChains, 16, true, 64},
      {kOptimal, 4, false, 16},
      {kOptimal, 8, false, 32},
      {kOptimal, 12, false, 48},
      {kOptimal, 16, false, 64},
      {kOptimal, 32, false, 128},
      {kOptimal, 64, false, 192},
  };
  return kLevels[level - 1];
}

LzParser::LzParser(const uint8_t* data, size_t size, int32_t windowSize,
                   const ParserOptions& options)
    : data_(data), size_(size), windowSize_(windowSize), options_(options) {
  if (options.method == ParseMethod::kFast) {
    fast_ = std::make_unique<FastParser>(data, size, windowSize);
    return;
  }
  if (options.method == ParseMethod::kOptimal) {
    const auto windowBits =
        static_cast<uint32_t>(std::countr_zero(static_cast<uint32_t>(windowSize)));
    optimal_ = std::make_unique<OptimalParser>(data, size, windowBits, options.chainDepth,
                                               options.niceLength);
    return;
  }
  head_.assign(size_t{1} << kHashBits, -1);
  prevDelta_.assign(static_cast<size_t>(windowSize), 0);
}

LzParser::~LzParser() = default;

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

void LzParser::MoveData(const uint8_t* data) {
  data_ = data;
  if (fast_) fast_->MoveData(data);
  if (optimal_) optimal_->MoveData(data);
}

size_t LzParser::Parse(size_t pos, size_t end, size_t limit, std::vector<LzStep>& steps) {
  if (fast_) return fast_->Parse(pos, end, limit, steps);
  if (optimal_) return optimal_->Parse(pos, end, limit, steps);
  assert(pos == inserted_ && end <= size_);
  if (pos >= end) return pos;
  // The match at pos carries over from the call that stopped here, so that stopping
  // changes no decision.
  Match current = haveCurrent_ ? current_ : FindMatch(pos, end);
  const size_t stop = std::min(end, limit);
  while (pos < stop) {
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
  haveCurrent_ = pos < end;
  current_ = current;
  return pos;
}

// Binary-tree match finder for the optimal parse: every position of the archive's bytes
// goes into a tree of the positions that share its 3-byte hash, sorted by the bytes that
// follow, and the walk that inserts it reports the matches of growing length on its way.
// Used by the highest levels; the faster ones search hash chains (lz_parser.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FoundMatch {
  int32_t length;
  int32_t offset;
};

class MatchFinder {
 public:
  // The longest match reported: the format's longest step.
  static constexpr int32_t kMaxLength = 259;
  // Room Find needs for its results: lengths strictly grow, from 3 to kMaxLength.
  static constexpr int32_t kMaxMatches = kMaxLength - 2;

  // data (size bytes) must outlive the finder. Offsets reported stay below windowSize;
  // depth bounds the tree nodes looked at per position.
  MatchFinder(const uint8_t* data, size_t size, int32_t windowSize, int32_t depth);

  // Inserts pos, which must be the next position not yet inserted, and writes to matches
  // the matches found at it: lengths 3 and more, each longer than the one before and at
  // most maxLength, each with the smallest offset the walk met for it. Returns how many.
  int32_t Find(size_t pos, int32_t maxLength, FoundMatch* matches);
  // Inserts pos without reporting anything.
  void Skip(size_t pos);
  // The same bytes now lie at data: data[pos] is still byte pos of the input (the caller
  // keeps the window before the next position and what Find reads after it).
  void MoveData(const uint8_t* data) { data_ = data; }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  uint32_t Hash(size_t pos) const;
  // The walk shared by Find and Skip; matches may be null.
  int32_t Insert(size_t pos, int32_t maxLength, FoundMatch* matches);

  const uint8_t* data_;
  size_t size_;
  uint32_t windowMask_;
  int32_t depth_;
  size_t next_ = 0;              // the next position to insert
  std::vector<uint32_t> head_;   // newest position per hash, or kNone
  std::vector<uint32_t> child_;  // two per position modulo the window: smaller, larger
};

// The parse of the fastest level: greedy, one candidate per position from a table of the
// newest position of each 4-byte hash. It finds no matches of length 3, and far fewer
// than the chains do, for a parse several times faster than the chains' fastest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/encoder/lz_step.h"

class FastParser {
 public:
  // data (size bytes) must outlive the parser.
  FastParser(const uint8_t* data, size_t size, int32_t windowSize);

  // As LzParser::ParseEntry: the steps of data[begin, end), begin where the last ended.
  void ParseEntry(size_t begin, size_t end, std::vector<LzStep>& steps) {
    Parse(begin, end, end, steps);
  }
  // As LzParser::Parse: from pos on, until limit or end, whichever comes first.
  size_t Parse(size_t pos, size_t end, size_t limit, std::vector<LzStep>& steps);
  // As LzParser::MoveData.
  void MoveData(const uint8_t* data) { data_ = data; }

 private:
  static constexpr int32_t kMinLength = 4;  // a 4-byte hash finds 4 bytes and more

  uint32_t Hash(size_t pos) const;
  // Puts pos in the table and returns the position it replaces, or kNone.
  uint32_t Swap(size_t pos);
  // The bytes that data[a..] and data[b..] share, at most limit.
  int32_t CommonLength(size_t a, size_t b, int32_t limit) const;

  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  const uint8_t* data_;
  size_t size_;
  int32_t windowSize_;
  std::vector<uint32_t> newest_;  // per hash
};

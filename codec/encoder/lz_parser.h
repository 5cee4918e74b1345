// The LZ77 parse of every level (greedy or lazy over hash chains here; the fastest and
// the priced optimal parse in files of their own): turns the archive's bytes, entry by
// entry, into LzSteps that keep the format's limits. The archive is solid, so matches may
// reach back into earlier entries, but never run past the end of the entry being parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/encoder/lz_step.h"

class FastParser;
class OptimalParser;

enum class ParseMethod {
  kHashChains,  // greedy or lazy over hash chains (this file)
  kFast,        // greedy, one candidate per position (fast_parser.h)
  kOptimal,     // priced shortest path over a binary-tree finder (optimal_parser.h)
};

struct ParserOptions {
  ParseMethod method = ParseMethod::kHashChains;
  int32_t chainDepth = 128;  // candidates looked at per position (tree nodes when optimal)
  bool lazy = true;          // defer a match when the next position has a longer one
  int32_t niceLength = 259;  // a match this long ends the search at once
};

// How far past its limit a Parse call may read (never past the input): an optimal block of
// 4096 positions, a long match at its end, and the finder's look of 259 bytes beyond each
// position, with room to spare. A caller that streams keeps this much read ahead.
inline constexpr size_t kParseLookahead = 8192;

inline constexpr int kMinLevel = 1;
inline constexpr int kMaxLevel = 9;
// REQUIRES: level kMinLevel..kMaxLevel.
ParserOptions ParserOptionsForLevel(int level);

class LzParser {
 public:
  // data holds every entry, one after the other (size bytes in all); data[pos] is byte
  // pos. It must outlive the parser, or be replaced with MoveData.
  LzParser(const uint8_t* data, size_t size, int32_t windowSize, const ParserOptions& options);
  ~LzParser();

  // Appends the steps of data[begin, end) to steps. begin is where the previous call
  // ended (0 for the first); the steps produce exactly end - begin bytes.
  void ParseEntry(size_t begin, size_t end, std::vector<LzStep>& steps) {
    Parse(begin, end, end, steps);
  }
  // A part of ParseEntry for a caller that holds only part of the input: appends steps
  // from pos (begin of the entry, or where the last call stopped) until limit or end,
  // whichever comes first, and returns where they stop (a step may pass limit, never
  // end). Calls that go through an entry this way give exactly ParseEntry's steps. Reads
  // data from pos - windowSize up to limit + kParseLookahead (or the input's end).
  size_t Parse(size_t pos, size_t end, size_t limit, std::vector<LzStep>& steps);
  // The input now lies at data (data[pos] still byte pos); the bytes a Parse call reads
  // must be there.
  void MoveData(const uint8_t* data);

 private:
  struct Match {
    int32_t length = 0;
    int32_t offset = 0;
  };

  uint32_t Hash(size_t pos) const;
  // Puts every position below pos that has three bytes after it into the chains.
  void InsertUpTo(size_t pos);
  // The best match at pos that ends by end. REQUIRES: positions below pos inserted,
  // pos itself not yet (so no chain slot within the window has been reused).
  Match FindMatch(size_t pos, size_t end) const;
  int32_t CommonLength(size_t a, size_t b, int32_t limit) const;

  const uint8_t* data_;
  size_t size_;
  int32_t windowSize_;
  ParserOptions options_;
  std::vector<int64_t> head_;       // newest position per hash, or -1
  std::vector<uint32_t> prevDelta_;  // per position mod windowSize: distance to the
                                     // previous one of its hash, 0 when none within reach
  size_t inserted_ = 0;
  // The match found at the position where the last Parse call stopped inside an entry.
  Match current_;
  bool haveCurrent_ = false;
  std::unique_ptr<FastParser> fast_;        // set for ParseMethod::kFast
  std::unique_ptr<OptimalParser> optimal_;  // set for ParseMethod::kOptimal
};

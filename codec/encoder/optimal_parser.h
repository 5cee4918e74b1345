// The parse of the highest levels: block by block, the cheapest sequence of steps by the
// prices of the adaptive models as the encoder will hold them (a shortest path over the
// positions of the block, every match of the binary-tree finder and each of its shorter
// lengths an edge). The prices follow the chosen steps block by block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/encoder/lz_step.h"
#include "codec/encoder/match_finder.h"
#include "codec/encoder/step_prices.h"

class OptimalParser {
 public:
  // data (size bytes) must outlive the parser. windowBits in kMinWindowBits..
  // kMaxWindowBits; depth bounds the match finder's walk; a match of niceLength or more
  // is taken at once, without weighing the positions it covers.
  OptimalParser(const uint8_t* data, size_t size, uint32_t windowBits, int32_t depth,
                int32_t niceLength);

  // As LzParser::ParseEntry: the steps of data[begin, end), begin where the last ended.
  void ParseEntry(size_t begin, size_t end, std::vector<LzStep>& steps) {
    Parse(begin, end, end, steps);
  }
  // As LzParser::Parse: whole blocks from pos on, until limit or end is reached.
  size_t Parse(size_t pos, size_t end, size_t limit, std::vector<LzStep>& steps);
  // As LzParser::MoveData.
  void MoveData(const uint8_t* data) {
    data_ = data;
    finder_.MoveData(data);
  }

 private:
  // The cheapest way found so far to reach a position of the block, and its last step.
  struct Node {
    uint32_t price;
    int32_t length;  // 1 for a literal
    int32_t offset;
  };

  // Parses from start to at most start + kBlock (or to the end of a long match), appends
  // the steps and returns where they end.
  size_t ParseBlock(size_t start, size_t end, std::vector<LzStep>& steps);
  // Finds the matches of the block's positions (each position once), up to a match of
  // niceLength or more, after which the finder passes over the positions it covers.
  // Returns the block's length as far as the matches were gathered.
  size_t GatherMatches(size_t start, size_t length, size_t end);
  // The cheapest path over the gathered block by the given prices, into path_ (last
  // step first).
  void FindPath(size_t start, size_t stop, const StepPrices& prices);
  // Relaxes the nodes a match at block position i reaches, for every length it allows.
  void RelaxMatches(size_t i, const FoundMatch* matches, int32_t count, int32_t room,
                    const StepPrices& prices);
  void Relax(size_t to, uint32_t price, int32_t length, int32_t offset) {
    if (price < nodes_[to].price) nodes_[to] = Node{price, length, offset};
  }
  // Hands the path's steps to prices (adapting its models) and, when given, to steps.
  void Apply(size_t start, StepPrices& prices, std::vector<LzStep>* steps) const;

  const uint8_t* data_;
  int32_t windowSize_;
  int32_t niceLength_;
  MatchFinder finder_;
  StepPrices prices_;
  std::vector<Node> nodes_;
  std::vector<LzStep> path_;
  std::vector<FoundMatch> found_;     // the block's matches, position after position
  std::vector<uint32_t> firstMatch_;  // per block position (and one past): index in found_
  bool endsWithLongMatch_ = false;    // the gathered block's last match is taken as it is
};

// Forward over a block: each position relaxes the one after it by its literal and, for
// every match found there, each position the match or a prefix of it reaches. The
// prices hold for the whole block, so the path is cheapest by the models as they stood
// at its start; the models then take the path's steps, and the next block is priced anew.
#include "codec/encoder/optimal_parser.h"

#include <algorithm>
#include <cassert>

#include "codec/encoder/lz_parser.h"

namespace {

// Positions per block. Shorter blocks follow the models more closely but cut more matches
// at their ends: 1024 gave 0.1% more, 256 0.9% more than 4096 (5.4 MB of a DLL).
inline constexpr size_t kBlock = 4096;
inline constexpr uint32_t kUnreached = 0xFFFFFFFFu;
// A block stops at most a long match past its last position, and the finder looks a
// longest match past every position it inserts.
static_assert(kBlock + 2 * MatchFinder::kMaxLength <= kParseLookahead);

}  // namespace

OptimalParser::OptimalParser(const uint8_t* data, size_t size, uint32_t windowBits, int32_t depth,
                             int32_t niceLength)
    : data_(data),
      windowSize_(int32_t{1} << windowBits),
      niceLength_(niceLength),
      finder_(data, size, windowSize_, depth),
      prices_(windowBits),
      nodes_(kBlock + MatchFinder::kMaxLength + 1) {}

size_t OptimalParser::Parse(size_t pos, size_t end, size_t limit, std::vector<LzStep>& steps) {
  // A block never depends on where the caller stops: the same blocks as one call would make.
  while (pos < end && pos < limit) pos = ParseBlock(pos, end, steps);
  return pos;
}

size_t OptimalParser::ParseBlock(size_t start, size_t end, std::vector<LzStep>& steps) {
  const size_t stop = GatherMatches(start, std::min(kBlock, end - start), end);
  prices_.Refresh();
  FindPath(start, stop, prices_);
  // Priced again by the models as the first path leaves them: a symbol the block uses
  // often gets cheaper while it is coded, which prices from the block's start miss. 0.25%
  // smaller on a DLL of 5.4 MB for a tenth more time; a third pass gained 0.04%.
  StepPrices after = prices_;
  Apply(start, after, nullptr);
  after.Refresh();
  FindPath(start, stop, after);
  Apply(start, prices_, &steps);
  return start + stop;
}

size_t OptimalParser::GatherMatches(size_t start, size_t length, size_t end) {
  found_.clear();
  firstMatch_.clear();
  endsWithLongMatch_ = false;
  FoundMatch matches[MatchFinder::kMaxMatches];
  for (size_t i = 0; i < length; ++i) {
    const size_t pos = start + i;
    const auto reach = static_cast<int32_t>(std::min<size_t>(MatchFinder::kMaxLength, end - pos));
    const int32_t count = finder_.Find(pos, reach, matches);
    firstMatch_.push_back(static_cast<uint32_t>(found_.size()));
    found_.insert(found_.end(), matches, matches + count);
    if (count > 0 && matches[count - 1].length >= niceLength_) {
      const size_t stop = i + static_cast<size_t>(matches[count - 1].length);
      for (size_t skipped = pos + 1; skipped < start + stop; ++skipped) finder_.Skip(skipped);
      firstMatch_.push_back(static_cast<uint32_t>(found_.size()));
      endsWithLongMatch_ = true;
      return stop;
    }
  }
  firstMatch_.push_back(static_cast<uint32_t>(found_.size()));
  return length;
}

void OptimalParser::FindPath(size_t start, size_t stop, const StepPrices& prices) {
  // With a long match at the end, positions are expanded up to its start only.
  const size_t expanded = firstMatch_.size() - 1;
  nodes_[0] = Node{0, 0, 0};
  std::fill(nodes_.begin() + 1, nodes_.begin() + static_cast<std::ptrdiff_t>(stop) + 1,
            Node{kUnreached, 0, 0});
  for (size_t i = 0; i < expanded; ++i) {
    Relax(i + 1, nodes_[i].price + prices.LiteralPrice(data_[start + i]), 1, 0);
    const FoundMatch* matches = found_.data() + firstMatch_[i];
    const auto count = static_cast<int32_t>(firstMatch_[i + 1] - firstMatch_[i]);
    if (endsWithLongMatch_ && i + 1 == expanded) {
      // Taken as it is, whatever else reaches its end.
      const FoundMatch& match = matches[count - 1];
      const uint32_t price = prices.MatchPrice(match.length, prices.ForOffset(match.offset));
      nodes_[stop] = Node{nodes_[i].price + price, match.length, match.offset};
      break;
    }
    RelaxMatches(i, matches, count, static_cast<int32_t>(stop - i), prices);
  }
  path_.clear();
  for (size_t at = stop; at > 0;) {
    const Node& node = nodes_[at];
    assert(node.length >= 1 && static_cast<size_t>(node.length) <= at);
    path_.push_back(LzStep{node.length, node.offset});
    at -= static_cast<size_t>(node.length);
  }
}

void OptimalParser::RelaxMatches(size_t i, const FoundMatch* matches, int32_t count, int32_t room,
                                 const StepPrices& prices) {
  const uint32_t base = nodes_[i].price;
  int32_t shorter = 2;  // lengths up to here are covered already; matches start at 3
  for (int32_t k = 0; k < count && shorter < room; ++k) {
    const FoundMatch& match = matches[k];
    const StepPrices::OffsetPrices offset = prices.ForOffset(match.offset);
    const int32_t longest = std::min(match.length, room);
    // Each length up to the match's own: the shortest offset that reaches it is this one.
    // Lengths 3 and 4 are kinds of their own, and may be beyond their reach.
    int32_t length = shorter + 1;
    if (length == 3 && longest >= 3) {
      if (offset.match3 != StepPrices::kNoPrice)
        Relax(i + 3, base + offset.match3, 3, match.offset);
      ++length;
    }
    if (length == 4 && longest >= 4) {
      if (offset.match4 != StepPrices::kNoPrice)
        Relax(i + 4, base + offset.match4, 4, match.offset);
      ++length;
    }
    const uint32_t longBase = base + offset.matchLong;
    for (; length <= longest; ++length) {
      Relax(i + length, longBase + prices.LengthPrice(length), length, match.offset);
    }
    shorter = longest;
  }
}

void OptimalParser::Apply(size_t start, StepPrices& prices, std::vector<LzStep>* steps) const {
  size_t pos = start;
  for (auto step = path_.rbegin(); step != path_.rend(); ++step) {
    if (step->length == 1) {
      prices.Literal(data_[pos]);
    } else {
      prices.Match(step->length, step->offset);
    }
    if (steps != nullptr) steps->push_back(*step);
    pos += static_cast<size_t>(step->length);
  }
}

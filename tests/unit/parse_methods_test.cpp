// The writer's parses and what they stand on: the slot functions against the base tables,
// the binary-tree match finder against a brute-force search, the step prices against the
// coder's output, and the steps of every parse method against the format's limits and
// decoded back; the optimal parse is never larger than the lazy one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "archive/writer/archive_writer.h"
#include "codec/encoder/lz_parser.h"
#include "codec/encoder/match_finder.h"
#include "codec/encoder/step_encoder.h"
#include "codec/encoder/step_prices.h"
#include "codec/entry_decoder.h"
#include "tests/unit/case_trace.h"
#include "tests/unit/decode_harness.h"
#include "tests/unit/parse_checks.h"
#include "tests/unit/test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::Concat;
using testsupport::ExpectValidParse;
using testsupport::Pattern;
using testsupport::PrintTo;

// Text from a small vocabulary: many short and medium repeats.
Bytes Words(size_t size, uint32_t seed) {
  return testsupport::WordText(size, seed, {"step ", "model ", "of ", "the ", "slot ", "price\n",
                                            "window ", "a ", "match ", "and "});
}

// ---- Slots --------------------------------------------------------------------------

TEST(SlotTest, SlotsAgreeWithTheBaseTables) {
  int32_t positionBase[kPositionSlots];
  int32_t lengthBase[kLengthSlots];
  FillBaseTable(positionExtraBits, kPositionSlots, positionBase);
  FillBaseTable(lengthExtraBits, kLengthSlots, lengthBase);
  const auto slotOf = [](const int32_t* base, int32_t count, int32_t value) {
    return static_cast<int32_t>(std::upper_bound(base, base + count, value) - base) - 1;
  };
  for (int32_t value = 0; value < (1 << 21); ++value) {
    ASSERT_EQ(PositionSlot(static_cast<uint32_t>(value)),
              slotOf(positionBase, kPositionSlots, value))
        << value;
  }
  for (int32_t value = 0; value <= kMaxMatch - kMinLongMatch; ++value) {
    ASSERT_EQ(LengthSlot(static_cast<uint32_t>(value)), slotOf(lengthBase, kLengthSlots, value))
        << value;
  }
}

// ---- The match finder -----------------------------------------------------------------

// The longest match at pos within the window (offsets 1..windowSize - 1), at most limit.
int32_t LongestMatch(const Bytes& data, size_t pos, int32_t windowSize, int32_t limit) {
  int32_t best = 0;
  for (size_t offset = 1; offset < static_cast<size_t>(windowSize) && offset <= pos; ++offset) {
    int32_t length = 0;
    while (length < limit && data[pos + length] == data[pos - offset + length]) ++length;
    best = std::max(best, length);
  }
  return best;
}

TEST(MatchFinderTest, ReportsRealMatchesUpToTheLongestThereIs) {
  // Words, noise and runs, with repeats nearer and farther than the window.
  const Bytes data = Concat({Words(3000, 1), Pattern(700, 2), Words(2000, 1), Bytes(600, 'z'),
                             Pattern(700, 2), Words(1500, 3)});
  constexpr int32_t kWindow = 1 << 10;
  // Deep enough to walk every tree to its end: the longest match is then always found.
  MatchFinder finder(data.data(), data.size(), kWindow, 1 << 20);
  FoundMatch matches[MatchFinder::kMaxMatches];
  for (size_t pos = 0; pos < data.size(); ++pos) {
    // Limits below, at and above the format's longest step, and near the data's end.
    const auto limit =
        static_cast<int32_t>(std::min<size_t>(pos % 3 == 0 ? 20 : 259, data.size() - pos));
    const int32_t count = finder.Find(pos, limit, matches);
    int32_t previous = 2;
    for (int32_t k = 0; k < count; ++k) {
      const FoundMatch& m = matches[k];
      ASSERT_GT(m.length, previous) << pos;
      ASSERT_LE(m.length, limit) << pos;
      ASSERT_GE(m.offset, 1) << pos;
      ASSERT_LT(m.offset, kWindow) << pos;
      ASSERT_LE(static_cast<size_t>(m.offset), pos);
      for (int32_t b = 0; b < m.length; ++b)
        ASSERT_EQ(data[pos + b], data[pos - m.offset + b]) << pos;
      previous = m.length;
    }
    const int32_t longest = LongestMatch(data, pos, kWindow, limit);
    ASSERT_EQ(count == 0 ? 0 : matches[count - 1].length, longest < 3 ? 0 : longest) << pos;
  }
}

// ---- Prices ---------------------------------------------------------------------------

// Prices refreshed before every step add up to what the coder writes, to half a percent:
// the parse's choices rest on them.
TEST(StepPricesTest, PricesOfAStepSequenceAddUpToTheCodedSize) {
  std::mt19937 random(7);
  StepPrices prices(16);
  StepEncoder encoder(16);
  uint64_t priced = 0;
  const Bytes text = Words(4000, 5);
  for (const uint8_t byte : text) {  // literals first, so that every offset has bytes
    prices.Refresh();
    priced += prices.LiteralPrice(byte);
    prices.Literal(byte);
    encoder.Literal(byte);
  }
  for (int k = 0; k < 30000; ++k) {
    prices.Refresh();
    const uint32_t kind = random() % 4;
    if (kind == 0) {
      const auto byte = static_cast<uint8_t>(text[random() % text.size()]);
      priced += prices.LiteralPrice(byte);
      prices.Literal(byte);
      encoder.Literal(byte);
      continue;
    }
    // Lengths 3, 4 and long; offsets skewed to the near ones, as real parses have them.
    const int32_t length = kind == 1 ? 3 : kind == 2 ? 4 : 5 + static_cast<int32_t>(random() % 60);
    const int32_t reach = std::min(MaxMatchOffset(length, 1 << 16), 1 << (4 + random() % 13));
    const int32_t offset = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(reach));
    priced += prices.MatchPrice(length, prices.ForOffset(offset));
    prices.Match(length, offset);
    encoder.Match(length, offset);
  }
  const double pricedBytes = static_cast<double>(priced) / StepPrices::kBit / 8;
  const auto coded = static_cast<double>(encoder.Finish().size());
  EXPECT_GT(coded, pricedBytes * 0.995);
  EXPECT_LT(coded, pricedBytes * 1.005);
}

TEST(StepPricesTest, OffsetsBeyondAKindsReachHaveNoPrice) {
  const StepPrices prices(21);
  EXPECT_LT(prices.ForOffset(kMatch3Reach).match3, StepPrices::kNoPrice);
  EXPECT_EQ(prices.ForOffset(kMatch3Reach + 1).match3, StepPrices::kNoPrice);
  EXPECT_LT(prices.ForOffset(kMatch4Reach).match4, StepPrices::kNoPrice);
  EXPECT_EQ(prices.ForOffset(kMatch4Reach + 1).match4, StepPrices::kNoPrice);
  EXPECT_LT(prices.ForOffset(1 << 21).matchLong, StepPrices::kNoPrice);
  // A fresh model: every symbol of n at log2(n) bits; a literal is a selector of 7 and a
  // byte of 64.
  EXPECT_NEAR(prices.LiteralPrice('a'), (std::log2(7.0) + 6) * StepPrices::kBit, 1.0);
}

// ---- Parses ---------------------------------------------------------------------------

struct MethodCase {
  std::string name;  // level_<level>
  int level;
  ParserOptions options;
};

std::vector<MethodCase> Methods() {
  std::vector<MethodCase> methods;
  for (int level = kMinLevel; level <= kMaxLevel; ++level)
    methods.push_back({"level_" + std::to_string(level), level, ParserOptionsForLevel(level)});
  return methods;
}

// Entries made to tempt each parse past the format's limits: 3- and 4-byte repeats just
// beyond their reach (with a run between the last two, so that no hash table loses the
// first of them), long runs that end exactly at, just before and just after entry ends
// and block ends (4096 positions), and entries of 0..3 bytes.
std::vector<Bytes> TemptingEntries() {
  const Bytes token = {'w', 'x', 'y', 'z'};
  return {Concat({token, Pattern(4093, 1), Bytes{'w', 'x', 'y'}, Pattern(2, 9), token,
                  Bytes(262141, 0), token, Bytes{1}}),
          Concat({Bytes(4096 - 7, 'r'), Words(9000, 3)}),
          Bytes(300, 'r'),
          Bytes{},
          Bytes(3, 'r'),
          Concat({Words(5000, 3), Bytes(700, 0), Words(6000, 3)}),
          Bytes{'w'}};
}

class ParseMethodTest : public ::testing::TestWithParam<MethodCase> {};

TEST_P(ParseMethodTest, StepsKeepTheFormatsLimits) {
  for (const int bits : {10, 13, 19}) {
    CASE_TRACE(bits);
    ExpectValidParse(TemptingEntries(), bits, GetParam().options);
  }
}

TEST_P(ParseMethodTest, ArchivesDecodeByteForByte) {
  std::vector<WriterEntry> entries;
  for (const Bytes& data : TemptingEntries()) {
    entries.emplace_back();
    entries.back().name = "e" + std::to_string(entries.size());
    entries.back().data = data;
  }
  WriterOptions options;
  options.windowBits = 19;
  options.level = GetParam().level;
  std::vector<Bytes> outputs;
  ASSERT_EQ(testsupport::RoundTrip(entries, options, outputs), Ok);
  for (size_t k = 0; k < entries.size(); ++k) EXPECT_EQ(outputs[k], entries[k].data) << k;
}

INSTANTIATE_TEST_SUITE_P(Levels, ParseMethodTest, ::testing::ValuesIn(Methods()),
                         testsupport::CaseName);

size_t ArchiveSize(const Bytes& data, int level) {
  WriterEntry entry;
  entry.name = "x";
  entry.data = data;
  WriterOptions options;
  options.windowBits = 16;
  options.level = level;
  return WriteArchive({entry}, options).volumes.at(0).size();
}

// Of the same finder's matches, the priced path is never dearer than the first-found one;
// and the fast level stays within reach of the chains.
TEST(OptimalParserTest, NeverLargerThanTheLazyParse) {
  // Text, code-like bytes (short fields that repeat at many distances) and a mixture.
  Bytes code;
  for (uint32_t k = 0; code.size() < 60000; ++k) {
    const uint8_t field[] = {0x8B,
                             0x45,
                             static_cast<uint8_t>(k % 13 * 4),
                             0x89,
                             static_cast<uint8_t>(0x40 + k % 7),
                             static_cast<uint8_t>(k >> 3)};
    code.insert(code.end(), field, field + (k % 3 == 0 ? 6 : 4));
  }
  const std::vector<Bytes> inputs = {Words(60000, 11), code,
                                     Concat({Words(20000, 12), Pattern(5000, 13), code})};
  for (size_t k = 0; k < inputs.size(); ++k) {
    CASE_TRACE(k);
    const size_t lazy = ArchiveSize(inputs[k], 3);
    EXPECT_LE(ArchiveSize(inputs[k], 5), lazy);
    EXPECT_LE(ArchiveSize(inputs[k], kMaxLevel), ArchiveSize(inputs[k], 5));
    EXPECT_LT(ArchiveSize(inputs[k], 1), inputs[k].size() / 2);
  }
}

}  // namespace

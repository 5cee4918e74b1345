// The range decoder and its adaptive models, step by step on the register alone, and the
// range encoder as their mirror: symbols and raw fields coded, written as a volume and
// read back through the real stream, ending exactly where the coded bytes end.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive/volume_stream.h"
#include "codec/encoder/range_encoder.h"
#include "codec/range_decoder.h"
#include "tests/unit/case_trace.h"
#include "tests/unit/test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::PrintTo;

// codeWord in bits 31..16, an empty queue of zero bits and a sentinel that has room for
// seven shifts before the register would reload from the stream.
void SetCodeWord(uint16_t codeWord) { bitRegister.R = (uint32_t{codeWord} << 16) | 1u; }
uint32_t BitsTaken() {
  uint32_t taken = 0;
  for (uint32_t sentinel = bitRegister.R & 0xFF; sentinel > 1; sentinel >>= 1) ++taken;
  return taken;
}

std::vector<uint16_t> CumFreqs(const AdaptiveModel& model) {
  std::vector<uint16_t> values;
  for (int32_t k = 0; k <= model.symbolCount; ++k) values.push_back(model.entries[k].cumFreq);
  return values;
}
std::vector<uint16_t> Symbols(const AdaptiveModel& model) {
  std::vector<uint16_t> values;
  for (int32_t k = 0; k < model.symbolCount; ++k) values.push_back(model.entries[k].symbol);
  return values;
}

// Entries with the given symbols and cumulative frequencies (the final 0 included).
AdaptiveModel ModelOf(const std::vector<uint16_t>& symbols, const std::vector<uint16_t>& cumFreqs,
                      int32_t rescaleCountdown) {
  AdaptiveModel model;
  model.symbolCount = static_cast<int32_t>(symbols.size());
  model.rescaleCountdown = rescaleCountdown;
  for (size_t k = 0; k < cumFreqs.size(); ++k) model.entries[k].cumFreq = cumFreqs[k];
  for (size_t k = 0; k < symbols.size(); ++k) model.entries[k].symbol = symbols[k];
  return model;
}

TEST(AdaptiveModelTest, InitGivesEverySymbolFrequencyOneLowestValueFirst) {
  AdaptiveModel model;
  model.Init(64, 128);
  EXPECT_EQ(model.rescaleCountdown, 4);
  EXPECT_EQ(model.entries[0].cumFreq, 64);
  EXPECT_EQ(model.entries[63].cumFreq, 1);
  EXPECT_EQ(model.entries[64].cumFreq, 0);
  EXPECT_EQ(model.entries[0].symbol, 128);
  EXPECT_EQ(model.entries[63].symbol, 191);
}

TEST(RangeDecoderTest, SevenSymbolDecodeTakesTwoUnderflowSteps) {
  AdaptiveModel model;
  model.Init(7, 0);
  rangeDecoder.Start();
  SetCodeWord(0x8000);
  // target = (0x8001 * 7 - 1) / 0x10000 = 3: entry 4 (cumFreq 3) is the first at or
  // below it, so entry 3's symbol. The narrowed interval 0x6DB6..0x9248 straddles the
  // middle inside the middle quarters twice before it stops.
  EXPECT_EQ(rangeDecoder.DecodeSymbol(model), 3);
  EXPECT_EQ(rangeDecoder.low, 0x36D8);
  EXPECT_EQ(rangeDecoder.high, 0xC923);
  EXPECT_EQ(CodeWord(), 0x8000);
  EXPECT_EQ(BitsTaken(), 2u);
  EXPECT_EQ(CumFreqs(model), (std::vector<uint16_t>{15, 14, 13, 12, 3, 2, 1, 0}));
}

TEST(RangeDecoderTest, RebuildSortsByHalvedFrequencyWithItsExchangeOrder) {
  // A, B, C, D with frequencies 693, 1500, 702, 900; decoding A lifts the total to 3803.
  AdaptiveModel model = ModelOf({'A', 'B', 'C', 'D'}, {3795, 3102, 1602, 900, 0}, 1);
  rangeDecoder.Start();
  SetCodeWord(0xF000);  // target (0xF001 * 3795 - 1) / 0x10000 = 3557: entry 0's range
  EXPECT_EQ(rangeDecoder.DecodeSymbol(model), 'A');
  // Halved frequencies A 351, B 750, C 351, D 450: A and C tie and change places.
  EXPECT_EQ(Symbols(model), (std::vector<uint16_t>{'B', 'D', 'C', 'A'}));
  EXPECT_EQ(CumFreqs(model), (std::vector<uint16_t>{1902, 1152, 702, 351, 0}));
  EXPECT_EQ(model.rescaleCountdown, 50);
}

TEST(RangeDecoderTest, HalvingLiftsEntriesThatWouldTie) {
  AdaptiveModel model = ModelOf({0, 1, 2}, {3801, 3800, 3799, 0}, 4);
  model.Rescale();
  EXPECT_EQ(CumFreqs(model), (std::vector<uint16_t>{1901, 1900, 1899, 0}));
  EXPECT_EQ(Symbols(model), (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(model.rescaleCountdown, 3);
}

// A one-symbol model needs no input: the only symbol owns the whole range.
TEST(RangeDecoderTest, SingleSymbolModelLeavesIntervalAndInputAlone) {
  struct Row {
    uint16_t before;
    uint16_t after;
    int32_t countdown;
  };
  // 3792 + 8 = 3800 is still allowed; 3793 + 8 = 3801 halves to 1900.
  for (const Row row : {Row{1, 9, 4}, Row{3792, 3800, 4}, Row{3793, 1900, 3}}) {
    CASE_TRACE(row.before);
    AdaptiveModel model = ModelOf({42}, {row.before, 0}, 4);
    rangeDecoder.low = 0x1234;
    rangeDecoder.high = 0xB000;
    SetCodeWord(0x5555);
    EXPECT_EQ(rangeDecoder.DecodeSymbol(model), 42);
    EXPECT_EQ(model.entries[0].cumFreq, row.after);
    EXPECT_EQ(model.rescaleCountdown, row.countdown);
    EXPECT_EQ(rangeDecoder.low, 0x1234);
    EXPECT_EQ(rangeDecoder.high, 0xB000);
    EXPECT_EQ(BitsTaken(), 0u);
  }
}

// Rebuilds are told apart from halvings by their effect: before each rescale the model
// holds its symbols in ascending order of frequency, which only a rebuild reverses.
TEST(RangeDecoderTest, RebuildsComeAtTheFourthRescaleThenEveryFiftieth) {
  AdaptiveModel model;
  model.Init(3, 0);
  std::vector<int> rebuilds;
  for (int rescale = 1; rescale <= 110; ++rescale) {
    const int32_t countdown = model.rescaleCountdown;
    model = ModelOf({0, 1, 2}, {3901, 3801, 2801, 0}, countdown);  // 100, 1000, 2801
    model.Rescale();
    if (model.entries[0].symbol == 2) rebuilds.push_back(rescale);
  }
  EXPECT_EQ(rebuilds, (std::vector<int>{4, 54, 104}));
}

TEST(RangeDecoderTest, DamagedInputBelowLowStopsTheSearchAtTheLastEntry) {
  AdaptiveModel model;
  model.Init(7, 0);
  // Past the model: an entry that would qualify if the search ran on.
  model.entries[8] = ModelEntry{0x8000, 99};
  rangeDecoder.low = 0x3FFF;
  rangeDecoder.high = 0x8000;
  // (0x3FFE - 0x3FFF + 1) * 7 - 1 wraps to 0xFFFFFFFF; / 0x4002 = 0x3FFE0, read as the
  // signed 16-bit -32: no entry qualifies.
  SetCodeWord(0x3FFE);
  EXPECT_EQ(rangeDecoder.DecodeSymbol(model), 6);
  EXPECT_EQ(CumFreqs(model), (std::vector<uint16_t>{15, 14, 13, 12, 11, 10, 9, 0}));
  EXPECT_EQ(model.entries[8].cumFreq, 0x8000);
  EXPECT_LE(rangeDecoder.low, rangeDecoder.high);
}

// ---- Encoder against decoder, through the real stream --------------------------------

// One coded item: a symbol of model `model`, or (model -1) a raw field.
struct Item {
  int model;
  int symbol;  // or the raw value
  int bits;    // raw field width
};

struct CoderCase {
  const char* name;
  std::vector<std::pair<int32_t, int32_t>> models;  // symbol count, first symbol
  std::vector<Item> items;
};

std::vector<Item> RandomItems(size_t count, const std::vector<std::pair<int32_t, int32_t>>& models,
                              double rawShare, double skew, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Item> items;
  for (size_t k = 0; k < count; ++k) {
    if (unit(random) < rawShare) {
      const int bits = static_cast<int>(random() % 20);
      items.push_back(Item{-1, static_cast<int>(random() & ((1u << bits) - 1)), bits});
      continue;
    }
    const int m = static_cast<int>(random() % models.size());
    const auto [count_, first] = models[static_cast<size_t>(m)];
    // With skew, most symbols come from the first few values, so totals climb fast and
    // the models rescale and rebuild many times.
    int offset = static_cast<int>(random() % static_cast<uint32_t>(count_));
    if (unit(random) < skew) offset %= 3 < count_ ? 3 : count_;
    items.push_back(Item{m, first + offset, 0});
  }
  return items;
}

std::vector<CoderCase> CoderCases() {
  const std::vector<std::pair<int32_t, int32_t>> mixed = {{7, 0}, {64, 64}, {27, 0}, {1, 5}, {2, 0}};
  return {
      {"nothing", {{7, 0}}, {}},
      {"raw_fields_only", {{7, 0}}, {{-1, 0xABCD, 16}, {-1, 5, 3}, {-1, 0x7FFFF, 19}}},
      {"raw_before_any_shift", mixed, {{-1, 0x1234, 16}, {0, 3, 0}, {-1, 1, 1}, {-1, 0, 0}}},
      {"one_symbol_model", {{1, 9}}, RandomItems(5000, {{1, 9}}, 0.0, 0.0, 1)},
      {"uniform_64", {{64, 0}}, RandomItems(20000, {{64, 0}}, 0.0, 0.0, 2)},
      {"skewed_many_rebuilds", mixed, RandomItems(60000, mixed, 0.0, 0.97, 3)},
      {"mixed_with_raw_fields", mixed, RandomItems(20000, mixed, 0.3, 0.5, 4)},
  };
}

class RangeCoderRoundTrip : public testsupport::StreamTest,
                            public ::testing::WithParamInterface<CoderCase> {};

TEST_P(RangeCoderRoundTrip, DecoderReadsBackEverySymbolAndFieldAndStopsAtTheEnd) {
  const CoderCase& c = GetParam();
  std::vector<AdaptiveModel> encodeModels(c.models.size());
  std::vector<AdaptiveModel> decodeModels(c.models.size());
  for (size_t m = 0; m < c.models.size(); ++m) {
    encodeModels[m].Init(c.models[m].first, c.models[m].second);
    decodeModels[m].Init(c.models[m].first, c.models[m].second);
  }
  RangeEncoder encoder;
  for (const Item& item : c.items) {
    if (item.model < 0) {
      encoder.PutRawBits(static_cast<uint32_t>(item.symbol), item.bits);
    } else {
      encoder.Encode(encodeModels[static_cast<size_t>(item.model)], item.symbol);
    }
  }
  const Bytes coded = encoder.Finish();
  ASSERT_LT(coded.size(), 16384u);  // one buffer: bytesLeft then counts to the file's end

  OpenStream(dir.Write("coded.q", coded).c_str());
  ASSERT_EQ(StreamStatus(), 0);
  rangeDecoder.Start();
  for (size_t k = 0; k < c.items.size(); ++k) {
    const Item& item = c.items[k];
    if (item.model < 0) {
      ASSERT_EQ(ReadBits(item.bits), static_cast<uint32_t>(item.symbol)) << "item " << k;
    } else {
      ASSERT_EQ(rangeDecoder.DecodeSymbol(decodeModels[static_cast<size_t>(item.model)]),
                item.symbol)
          << "item " << k;
    }
  }
  // Every byte was needed and none was missing: no attempt to open a next volume.
  EXPECT_EQ(byteWindow.bytesLeft, 0);
  EXPECT_EQ(StreamStatus(), 0);
  for (const std::string& event : log.events) EXPECT_EQ(event.rfind("error", 0), std::string::npos) << event;
}

INSTANTIATE_TEST_SUITE_P(Cases, RangeCoderRoundTrip, ::testing::ValuesIn(CoderCases()),
                         testsupport::CaseName);

}  // namespace

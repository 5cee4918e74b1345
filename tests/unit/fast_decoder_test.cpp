// The product's fast decoder against the plain one it must reproduce bit for bit
// (reference_decoder.h): the register and interval held in locals (several shifts at
// once, bytes fetched ahead and given back), the one-pass search and update of a model,
// the division through a reciprocal, the word-at-a-time checksum, and the whole step
// loop, event for event, over archives cut and damaged in many ways.
#include "codec/range_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/status.h"
#include "archive/volume_stream.h"
#include "archive/writer/archive_writer.h"
#include "codec/entry_decoder.h"
#include "codec/step_path.h"
#include "tests/unit/case_trace.h"
#include "tests/unit/decode_harness.h"
#include "tests/unit/reference_decoder.h"
#include "tests/unit/test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::Pattern;
using testsupport::PrintTo;

// ---- The register and interval in locals ----------------------------------------------

// The process-wide input and interval, and what the stream raised.
struct Snapshot {
  uint32_t R;
  const uint8_t* cursor;
  int32_t bytesLeft;
  int32_t status;
  uint16_t low;
  uint16_t high;
  std::vector<std::string> events;
  int32_t volumeNumber;
  std::string volumePath;  // a refill that finds no data passes to the next volume

  bool operator==(const Snapshot&) const = default;
};

void PrintTo(const Snapshot& s, std::ostream* out) {
  *out << "R " << std::hex << s.R << std::dec << ", bytesLeft " << s.bytesLeft << ", status "
       << s.status << ", low " << s.low << ", high " << s.high << ", events:";
  for (const std::string& event : s.events) *out << " [" << event << "]";
}

class LocalStateTest : public testsupport::StreamTest {
 protected:
  // A stream of random bytes of which only `buffered` are left in the buffer; no volume
  // is open behind them, so the refill that runs out raises notice 0, finds no data and
  // fails to open the next volume (3), after which zeros are read.
  void Start(std::mt19937& random, int32_t buffered) {
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const int queued = 1 + static_cast<int>(random() % 8);  // 8: just reloaded
    const uint32_t queue = (random() & 0xFFu) << 8 & (0xFF00u << (8 - queued)) & 0xFF00u;
    bitRegister.R = (random() & 0xFFFF0000u) | queue | (1u << (8 - queued));
    volumeStream.handle = platform::kFileError;
    StartInput(RefillBuffer);
    byteWindow.cursor = bytes.data();
    byteWindow.bytesLeft = buffered;
    volumeStream.volumeNumber = 1;
    std::snprintf(volumeStream.volumePath, sizeof volumeStream.volumePath, "%s",
                  dir.Path("none.q").c_str());
    log.events.clear();
  }
  Snapshot Take() const {
    return Snapshot{bitRegister.R,       byteWindow.cursor,       byteWindow.bytesLeft,
                    byteWindow.status, rangeDecoder.low,          rangeDecoder.high,
                    log.events,          volumeStream.volumeNumber, volumeStream.volumePath};
  }
  void Restore(const Snapshot& s) {
    bitRegister.R = s.R;
    byteWindow.cursor = s.cursor;
    byteWindow.bytesLeft = s.bytesLeft;
    byteWindow.status = s.status;
    rangeDecoder.low = s.low;
    rangeDecoder.high = s.high;
    log.events = s.events;
    volumeStream.volumeNumber = s.volumeNumber;
    std::snprintf(volumeStream.volumePath, sizeof volumeStream.volumePath, "%s",
                  s.volumePath.c_str());
  }
  void TearDown() override {
    byteWindow.cursor = nullptr;
    byteWindow.bytesLeft = 0;
    StreamTest::TearDown();
  }

  Bytes bytes = Bytes(64);
};

// An interval with k equal leading bits, then a run of m underflow positions (low 1,
// high 0), then random bits, low below high.
void RandomInterval(std::mt19937& random, uint16_t& low, uint16_t& high) {
  const int k = static_cast<int>(random() % 16);
  const int m = static_cast<int>(random() % 16);
  const uint32_t prefix = random() & 0xFFFFu;
  uint32_t l = (prefix >> (16 - k)) << (16 - k);
  uint32_t h = l | (0x8000u >> k);
  for (int b = 0; b < m && k + 1 + b < 16; ++b) l |= 0x4000u >> (k + b);
  const int rest = 15 - k - m;
  if (rest > 0) {
    l |= random() & ((1u << rest) - 1);
    h |= random() & ((1u << rest) - 1);
  }
  low = static_cast<uint16_t>(l);
  high = static_cast<uint16_t>(h);
  if (low > high) std::swap(low, high);
  if (low == high) high = static_cast<uint16_t>(low | 1);
  if (low == high) low = static_cast<uint16_t>(high - 1);
}

TEST_F(LocalStateTest, RenormalizeShiftsAndFetchesAsSingleStepsDo) {
  std::mt19937 random(1);
  for (int trial = 0; trial < 20000; ++trial) {
    // 0..3 bytes buffered: the register reloads into the refill that fails; 40: fetch ahead.
    const int32_t buffered = trial % 5 == 4 ? 40 : trial % 4;
    Start(random, buffered);
    RandomInterval(random, rangeDecoder.low, rangeDecoder.high);
    const Snapshot before = Take();
    reference::Renormalize(rangeDecoder.low, rangeDecoder.high);
    const Snapshot expected = Take();

    Restore(before);
    LocalState state = LocalState::Load();
    state.Renormalize();
    state.Store();
    ASSERT_EQ(Take(), expected) << "trial " << trial << " low " << before.low << " high "
                                << before.high << " R " << before.R;
  }
}

TEST_F(LocalStateTest, ReadBitsTakesWhatTheRegisterWouldTake) {
  std::mt19937 random(2);
  for (int trial = 0; trial < 20000; ++trial) {
    const int32_t buffered = trial % 5 == 4 ? 40 : trial % 5;
    Start(random, buffered);
    // Two fields in a row, so that the second starts from a register fetched ahead.
    const int first = static_cast<int>(random() % 33);
    const int second = static_cast<int>(random() % 20);
    const Snapshot before = Take();
    const uint32_t expectedFirst = ReadBits(first);
    const uint32_t expectedSecond = ReadBits(second);
    const Snapshot expected = Take();

    Restore(before);
    LocalState state = LocalState::Load();
    ASSERT_EQ(state.ReadBits(first), expectedFirst) << "trial " << trial;
    ASSERT_EQ(state.ReadBits(second), expectedSecond) << "trial " << trial;
    state.Store();
    ASSERT_EQ(Take(), expected) << "trial " << trial << " counts " << first << ", " << second;
  }
}

// ---- Model search and division --------------------------------------------------------

// A model as adaptation leaves it: n random frequencies, total at most 3800, symbols in a
// random order.
AdaptiveModel RandomModel(std::mt19937& random) {
  AdaptiveModel model;
  const int32_t n = 1 + static_cast<int32_t>(random() % AdaptiveModel::kMaxSymbols);
  model.Init(n, 0);
  std::vector<uint32_t> frequencies(static_cast<size_t>(n));
  const uint32_t cap = random() % 2 ? 3800 / static_cast<uint32_t>(n) : 8;
  uint32_t total = 0;
  for (uint32_t& f : frequencies) total += f = 1 + random() % cap;
  std::shuffle(model.entries, model.entries + n, random);
  uint32_t cumulative = 0;
  for (int32_t k = n - 1; k >= 0; --k) {
    cumulative += frequencies[static_cast<size_t>(k)];
    model.entries[k].cumFreq = static_cast<uint16_t>(cumulative);
  }
  EXPECT_LE(total, 3800u);
  return model;
}

// Entry i is the first whose cumFreq is at or below the target; entries 0..i-1 grow by 8.
int32_t ReferenceFind(AdaptiveModel& model, uint32_t target) {
  int32_t i = 1;
  while (i < model.symbolCount && model.entries[i].cumFreq > target) ++i;
  for (int32_t k = 0; k < i; ++k) model.entries[k].cumFreq += AdaptiveModel::kIncrement;
  return i;
}

bool SameEntries(const AdaptiveModel& a, const AdaptiveModel& b) {
  for (int k = 0; k <= AdaptiveModel::kMaxSymbols; ++k) {
    if (a.entries[k].cumFreq != b.entries[k].cumFreq || a.entries[k].symbol != b.entries[k].symbol)
      return false;
  }
  return true;
}

TEST(ModelSearchTest, OnePassFindsAndIncrementsAsSearchThenUpdate) {
  std::mt19937 random(3);
  for (int trial = 0; trial < 3000; ++trial) {
    const AdaptiveModel model = RandomModel(random);
    const uint32_t total = model.entries[0].cumFreq;
    for (int sample = 0; sample < 20; ++sample) {
      const uint32_t target = sample == 0 ? 0 : sample == 1 ? total - 1 : random() % total;
      AdaptiveModel expected = model;
      const int32_t i = ReferenceFind(expected, target);
      AdaptiveModel actual = model;
      ASSERT_EQ(FindAndUpdate(actual.entries, target), i) << trial;
      ASSERT_TRUE(SameEntries(actual, expected)) << trial;
    }
  }
}

// The paths this processor runs: the portable one always, the vector ones by CPUID.
std::vector<DecoderPath> SupportedPaths() {
  std::vector<DecoderPath> paths;
  for (const DecoderPath path : kDecoderPaths) {
    if (DecoderPathSupported(path)) paths.push_back(path);
  }
  return paths;
}

// Every path's search, with the target given as scaled / range: the multiply-and-compare
// of the AVX2 path and the blocks past symbolCount (span 64) must give what the plain
// search after a division gives.
TEST(ModelSearchTest, EveryPathFindsAndIncrementsAsDivisionThenSearch) {
  std::mt19937 random(6);
  for (const DecoderPath path : SupportedPaths()) {
    CASE_TRACE(DecoderPathName(path));
    const ModelFind find = ModelFindFor(path);
    ASSERT_NE(find, nullptr);
    for (int trial = 0; trial < 3000; ++trial) {
      const AdaptiveModel model = RandomModel(random);
      const uint32_t total = model.entries[0].cumFreq;
      for (int sample = 0; sample < 20; ++sample) {
        const uint32_t target = sample == 0 ? 0 : sample == 1 ? total - 1 : random() % total;
        const uint32_t range = 16386 + random() % (65536 - 16386 + 1);
        // The smallest and the largest fraction with this quotient.
        const uint32_t scaled = target * range + (sample % 2 ? range - 1 : 0);
        const int32_t span = sample % 3 ? model.symbolCount : AdaptiveModel::kMaxSymbols;
        AdaptiveModel expected = model;
        const int32_t i = ReferenceFind(expected, target);
        AdaptiveModel actual = model;
        ASSERT_EQ(find(actual.entries, span, scaled, range), i) << trial;
        ASSERT_TRUE(SameEntries(actual, expected)) << trial;
      }
    }
  }
}

// The compare without the division over its whole domain: every range a symbol can be
// decoded with (16386..65536), the largest total (4095, where the products come nearest
// to their bound) and fractions on both sides of entries' cumFreq, times range.
TEST(ModelSearchTest, MultiplyCompareEqualsDivisionForEveryRange) {
  AdaptiveModel model;
  model.Init(AdaptiveModel::kMaxSymbols, 0);
  for (int32_t k = 0; k < AdaptiveModel::kMaxSymbols; ++k) {
    // Frequencies 64, except 63 for the last symbol: total 4095.
    model.entries[k].cumFreq = static_cast<uint16_t>(64 * (AdaptiveModel::kMaxSymbols - k) - 1);
  }
  ASSERT_EQ(model.entries[0].cumFreq, 4095);
  for (const DecoderPath path : SupportedPaths()) {
    CASE_TRACE(DecoderPathName(path));
    const ModelFind find = ModelFindFor(path);
    for (uint32_t range = 16386; range <= 65536; ++range) {
      for (const int32_t k : {1, 2, 31, 63}) {
        const uint32_t bound = model.entries[k].cumFreq * range;
        for (const uint32_t scaled : {bound - 1, bound, 4095 * range - 1, 0u}) {
          AdaptiveModel expected = model;
          const int32_t i = ReferenceFind(expected, scaled / range);
          AdaptiveModel actual = model;
          ASSERT_EQ(find(actual.entries, AdaptiveModel::kMaxSymbols, scaled, range), i)
              << scaled << " / " << range;
          ASSERT_TRUE(SameEntries(actual, expected)) << scaled << " / " << range;
        }
      }
    }
  }
}

// The vector searches read the entries past symbolCount as cumFreq 0.
TEST(ModelSearchTest, InitClearsEntriesLeftByALargerModel) {
  AdaptiveModel model;
  model.Init(AdaptiveModel::kMaxSymbols, 0);
  model.Init(7, 3);
  for (int32_t k = 8; k <= AdaptiveModel::kMaxSymbols; ++k) {
    EXPECT_EQ(model.entries[k].cumFreq, 0) << k;
  }
}

TEST(TotalReciprocalsTest, DividesExactlyAtEveryQuotientBoundary) {
  std::mt19937 random(4);
  for (uint32_t divisor = 1; divisor < TotalReciprocals::kLimit; ++divisor) {
    const uint32_t largest = 65536 * divisor;
    for (int sample = 0; sample < 64; ++sample) {
      // Quotients at both ends and in between; each at a multiple and just below the next.
      const uint32_t quotient =
          sample < 2 ? 65535u * static_cast<uint32_t>(sample) : random() % 65536;
      for (const uint32_t dividend :
           {quotient * divisor, quotient * divisor + divisor - 1, largest}) {
        ASSERT_EQ(totalReciprocals.Divide(dividend, divisor), dividend / divisor)
            << dividend << " / " << divisor;
      }
    }
  }
}

TEST(ChecksumTest, WordAtATimeFoldEqualsByteAtATime) {
  std::mt19937 random(5);
  // Every tail after the 16-byte blocks, with none, one and several blocks before it.
  for (size_t length = 0; length <= 100; ++length) {
    const Bytes data = Pattern(length, static_cast<uint32_t>(length) + 1);
    const auto start = static_cast<uint16_t>(random());
    uint32_t expected = start;
    for (const uint8_t b : data) {
      expected ^= b;
      expected = ((expected << 1) | (expected >> 15)) & 0xFFFF;
    }
    EXPECT_EQ(FoldChecksum(start, data.data(), data.size()), expected) << length;
  }
}

// ---- The step loop, event for event ---------------------------------------------------

struct Decoded {
  std::vector<int32_t> results;
  std::vector<std::string> events;
  Bytes window;
  int32_t windowPos = 0;
  uint16_t countdown = 0;

  bool operator==(const Decoded&) const = default;
};

struct StepLoopCase {
  std::string name;
  std::vector<WriterEntry> entries;
  WriterOptions options;
  int64_t failAllocAbove = -1;  // 2048: a 2 KB input buffer, many refills
  int32_t failRead = 0;         // this read after the open fails
  const char* missingVolume = nullptr;
  size_t damageAt = 0;         // 0: sound; else this byte of the image is inverted
  uint16_t countdown = 2048;   // progress countdown at the start
  int32_t stopAtProgress = 0;  // the n-th progress report answers 0
};

WriterEntry Entry(const std::string& name, Bytes data) {
  WriterEntry entry;
  entry.name = name;
  entry.data = std::move(data);
  return entry;
}

Bytes Text(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"window ", "of ", "the ", "decoder\n", "stream ", "and "};
  const Bytes choice = Pattern(size, seed);
  Bytes text;
  for (size_t k = 0; text.size() < size; ++k) {
    const char* word = kWords[choice[k % choice.size()] % 6];
    text.insert(text.end(), word, word + std::char_traits<char>::length(word));
  }
  text.resize(size);
  return text;
}

// Mixed entries: text, noise (long codes, raw bits) and runs (long matches).
std::vector<WriterEntry> Mixed(uint32_t seed) {
  Bytes runs(3000, 0x41);
  for (size_t k = 0; k < runs.size(); k += 97) runs[k] = static_cast<uint8_t>(k);
  return {Entry("a.txt", Text(20000, seed)), Entry("b.bin", Pattern(9000, seed)),
          Entry("c.run", runs), Entry("d.txt", Text(15000, seed + 1))};
}

WriterOptions Options(int windowBits, uint32_t volumeSize = 0, int level = 6) {
  WriterOptions options;
  options.windowBits = windowBits;
  options.volumeSize = volumeSize;
  options.level = level;
  return options;
}

class StoppingLog : public testsupport::EventLog {
 public:
  int32_t stopAt = 0;
  int32_t calls = 0;
  int32_t OnProgress(int32_t done, int32_t total) override {
    EventLog::OnProgress(done, total);
    return ++calls == stopAt ? 0 : 1;
  }
};

Decoded DecodeAll(const StepLoopCase& c, const std::vector<Bytes>& volumes, bool plain) {
  platform::ResetFaults();
  testsupport::TempDir dir;
  StoppingLog log;
  log.stopAt = c.stopAtProgress;
  Decoded decoded;
  {
    testsupport::DecodeHarness harness(dir, log);
    platform::Faults().failAllocAbove = c.failAllocAbove;
    platform::Faults().failOpenContaining = c.missingVolume;
    if (c.failRead != 0)
      platform::Faults().failReadNumber = platform::Counters().reads + c.failRead;
    entryDecoder.progressCountdown = c.countdown;
    // One path for both decoders: the names of the volumes are part of the events.
    if (harness.Open(volumes, "C:\\setup\\install.q") != Ok) {
      decoded.results.push_back(-1);
      return decoded;
    }
    log.events.clear();
    for (int32_t k = 0; k < log.entryCount; ++k) {
      const ArchiveEntry& entry = log.entries[k];
      const auto size = static_cast<int32_t>(entry.size);
      const int32_t result =
          plain ? reference::DecodeEntry(platform::kFileError, size, Skipping, entry.name)
                    : entryDecoder.DecodeEntry(platform::kFileError, size, Skipping, entry.name);
      decoded.results.push_back(result);
      if (result != Ok) break;
    }
    decoded.events = log.events;
    decoded.window.assign(entryDecoder.window, entryDecoder.window + entryDecoder.windowSize);
    decoded.windowPos = entryDecoder.windowPos;
    decoded.countdown = entryDecoder.progressCountdown;
  }
  platform::ResetFaults();
  return decoded;
}

class StepLoopTest : public ::testing::TestWithParam<StepLoopCase> {};

TEST_P(StepLoopTest, GivesTheEventsResultsAndWindowOfTheSingleBitDecoder) {
  const StepLoopCase& c = GetParam();
  const WriterResult written = WriteArchive(c.entries, c.options);
  ASSERT_EQ(written.status, WriterStatus::kOk);
  std::vector<Bytes> volumes = written.volumes;
  if (c.damageAt != 0) {
    ASSERT_EQ(volumes.size(), 1u);
    ASSERT_LT(c.damageAt, volumes[0].size());
    volumes[0][c.damageAt] ^= 0xFF;
  }
  const Decoded expected = DecodeAll(c, volumes, true);
  // Every case decodes at least its first entry, or the comparison would show nothing.
  ASSERT_FALSE(expected.results.empty());
  ASSERT_NE(expected.results[0], -1) << "the archive did not open";
  // A failed read or a missing volume must have ended the decoding early.
  if (c.failRead != 0 || c.missingVolume != nullptr) {
    EXPECT_NE(expected.results.back(), Ok);
  }
  const DecoderPath selected = SelectedDecoderPath();
  for (const DecoderPath path : SupportedPaths()) {
    CASE_TRACE(DecoderPathName(path));
    ASSERT_TRUE(ForceDecoderPath(path));
    const Decoded actual = DecodeAll(c, volumes, false);
    EXPECT_EQ(actual.results, expected.results);
    EXPECT_EQ(actual.events, expected.events);
    EXPECT_TRUE(actual.window == expected.window);
    EXPECT_EQ(actual.windowPos, expected.windowPos);
    EXPECT_EQ(actual.countdown, expected.countdown);
  }
  ForceDecoderPath(selected);
}

std::vector<StepLoopCase> StepLoopCases() {
  return {
      {"small_window_many_flushes", Mixed(1), Options(10)},
      {"large_window", Mixed(2), Options(16)},
      {"fast_level", Mixed(3), Options(12, 0, 1)},
      {"volumes_of_97_bytes", Mixed(4), Options(11, 97)},
      {"volumes_of_5000_bytes", Mixed(5), Options(13, 5000)},
      {"two_kilobyte_buffer", Mixed(6), Options(10), 2048},
      {"read_fails_midway", {Entry("noise", Pattern(60000, 7))}, Options(10), 2048, 4},
      {"next_volume_missing", Mixed(8), Options(10, 3000), -1, 0, "install.004"},
      {"damaged_early", Mixed(9), Options(12), -1, 0, nullptr, 400},
      {"damaged_late", Mixed(10), Options(12), -1, 0, nullptr, 9000},
      {"progress_mid_entry", Mixed(11), Options(10), -1, 0, nullptr, 0, 5},
      {"progress_stops", Mixed(12), Options(10), -1, 0, nullptr, 0, 300, 3},
  };
}

INSTANTIATE_TEST_SUITE_P(Archives, StepLoopTest, ::testing::ValuesIn(StepLoopCases()),
                         testsupport::CaseName);

}  // namespace

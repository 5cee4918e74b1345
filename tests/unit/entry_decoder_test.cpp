// The entry decoder: its tables and window set-up, the match copy against its byte-wise
// definition, and each entry's results and events (flushes, checksum, progress, the
// failures) on archives from our writer, sound ones and ones it makes wrong on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/volume_stream.h"
#include "archive/writer/archive_writer.h"
#include "codec/entry_decoder.h"
#include "tests/unit/case_trace.h"
#include "tests/unit/decode_harness.h"
#include "tests/unit/test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::Pattern;

// Bytes in which no 3-byte sequence repeats, so the parse is literals only and every
// byte is one step: the 16-bit counters first..first+count-1, high byte first.
Bytes Counters16(uint32_t first, uint32_t count) {
  Bytes bytes;
  for (uint32_t k = first; k < first + count; ++k) {
    bytes.push_back(static_cast<uint8_t>(k >> 8));
    bytes.push_back(static_cast<uint8_t>(k));
  }
  return bytes;
}

WriterEntry Entry(const std::string& name, Bytes data) {
  WriterEntry entry;
  entry.name = name;
  entry.data = std::move(data);
  return entry;
}

// ---- Tables and set-up --------------------------------------------------------------

class EntryDecoderInitTest : public testsupport::StreamTest {
 protected:
  void TearDown() override {
    entryDecoder.FreeWindow();
    StreamTest::TearDown();
  }
};

TEST_F(EntryDecoderInitTest, BaseTablesAreRunningSumsOfTheExtraBits) {
  entryDecoder.Init(16);
  const std::vector<int32_t> lengthBase(entryDecoder.lengthBase, entryDecoder.lengthBase + kLengthSlots);
  EXPECT_EQ(lengthBase, (std::vector<int32_t>{0,  1,  2,  3,  4,  5,  6,   8,   10,  12,  14,  18,  22, 26,
                                              30, 38, 46, 54, 62, 78, 94, 110, 126, 158, 190, 222, 254}));
  const std::vector<int32_t> firstPositions(entryDecoder.positionBase, entryDecoder.positionBase + 11);
  EXPECT_EQ(firstPositions, (std::vector<int32_t>{0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32}));
  EXPECT_EQ(entryDecoder.positionBase[24], 4096);
  EXPECT_EQ(entryDecoder.positionBase[36], 262144);
  EXPECT_EQ(entryDecoder.positionBase[40], 1048576);
  EXPECT_EQ(entryDecoder.positionBase[41], 1572864);
}

TEST_F(EntryDecoderInitTest, PositionModelsHaveTheSlotsBelowWindowAndReach) {
  struct Row {
    uint32_t windowBits;
    int32_t longSlots, slots3, slots4;
  };
  for (const Row row : {Row{9, 18, 18, 18}, Row{10, 20, 20, 20}, Row{16, 32, 24, 32},
                        Row{19, 38, 24, 36}, Row{21, 42, 24, 36}}) {
    CASE_TRACE(row.windowBits);
    entryDecoder.Init(row.windowBits);
    EXPECT_EQ(entryDecoder.positionModelLong.symbolCount, row.longSlots);
    EXPECT_EQ(entryDecoder.positionModel3.symbolCount, row.slots3);
    EXPECT_EQ(entryDecoder.positionModel4.symbolCount, row.slots4);
    EXPECT_EQ(entryDecoder.selectorModel.symbolCount, 7);
    EXPECT_EQ(entryDecoder.literalModels[3].entries[0].symbol, 192);
    EXPECT_EQ(entryDecoder.lengthModel.symbolCount, 27);
    entryDecoder.FreeWindow();
  }
}

TEST_F(EntryDecoderInitTest, WindowBitsOutsideNineToTwentyOneAreRefusedWithoutAWindow) {
  for (const uint32_t bits : {0u, 1u, 8u, 22u, 31u, 32u, 255u}) {
    CASE_TRACE(bits);
    const int64_t allocations = platform::Counters().allocations;
    entryDecoder.Init(bits);
    EXPECT_EQ(entryDecoder.Status(), BadArchive);
    EXPECT_EQ(entryDecoder.window, nullptr);
    EXPECT_EQ(platform::Counters().allocations, allocations);
    // And nothing is decoded into the missing window.
    EXPECT_EQ(entryDecoder.DecodeEntry(platform::kFileError, 10, Skipping, "x"), BadArchive);
  }
  EXPECT_TRUE(log.events.empty());
}

TEST_F(EntryDecoderInitTest, WindowThatCannotBeHadIsOutOfMemoryWithoutAnEvent) {
  platform::Faults().failAllocAbove = 1023;
  entryDecoder.Init(10);
  EXPECT_EQ(entryDecoder.Status(), OutOfMemory);
  EXPECT_EQ(entryDecoder.window, nullptr);
  EXPECT_TRUE(log.events.empty());
  entryDecoder.Init(9);
  EXPECT_EQ(entryDecoder.Status(), Ok);
  EXPECT_NE(entryDecoder.window, nullptr);
}

// A damaged stream may copy from where nothing was written yet: it must find zeros there,
// not what the memory held before, also when the window reuses an earlier one's memory.
TEST_F(EntryDecoderInitTest, EveryWindowStartsCleared) {
  for (int round = 0; round < 3; ++round) {
    entryDecoder.Init(12);
    ASSERT_NE(entryDecoder.window, nullptr);
    const Bytes window(entryDecoder.window, entryDecoder.window + entryDecoder.windowSize);
    EXPECT_EQ(window, Bytes(4096, 0)) << "round " << round;
    std::fill(entryDecoder.window, entryDecoder.window + entryDecoder.windowSize, 0xA5);
    entryDecoder.FreeWindow();
  }
}

TEST_F(EntryDecoderInitTest, FailureOfTheStreamCarriesOver) {
  OpenStream(dir.Path("missing.q").c_str());  // no such volume: status 3
  entryDecoder.Init(16);
  EXPECT_EQ(entryDecoder.Status(), VolumeOpenFailed);
}

TEST(ChecksumTest, FoldsEachByteThenRotatesLeftWithinSixteenBits) {
  const uint8_t abc[] = {0x61, 0x62, 0x63};
  EXPECT_EQ(FoldChecksum(0, abc, 3), 0x0246);
  const uint8_t zero[] = {0x00};
  EXPECT_EQ(FoldChecksum(0x8000, zero, 1), 0x0001);  // the top bit comes round
  EXPECT_EQ(FoldChecksum(0x1234, abc, 0), 0x1234);
}

// ---- Match copy ---------------------------------------------------------------------

TEST_F(EntryDecoderInitTest, OffsetOneRepeatsTheLastByte) {
  entryDecoder.Init(10);
  entryDecoder.window[0] = 0x41;
  entryDecoder.windowPos = 1;
  entryDecoder.CopyMatch(1, 5);
  EXPECT_EQ(Bytes(entryDecoder.window, entryDecoder.window + 6), Bytes(6, 0x41));
  EXPECT_EQ(entryDecoder.windowPos, 6);
}

// Every copy must give what the byte-by-byte definition gives, near overlap, near the
// window's end and at an offset of the whole window.
TEST_F(EntryDecoderInitTest, CopyMatchAgreesWithTheByteWiseDefinition) {
  entryDecoder.Init(9);
  const int32_t size = entryDecoder.windowSize;
  const Bytes start = Pattern(static_cast<size_t>(size), 7);
  for (const int32_t pos : {0, 1, 2, 250, 253, 256, 300, 508, 509, 510, 511}) {
    for (const int32_t offset : {1, 2, 3, 4, 5, 6, 7, 8, 9, 100, 255, 256, 257, 258, 259, 260, 300,
                                 509, 510, 511, 512}) {
      for (const int32_t length : {3, 4, 5, 6, 7, 8, 9, 100, 258, 259}) {
        Bytes expected = start;
        int32_t to = pos;
        int32_t from = pos - offset;
        for (int32_t k = 0; k < length; ++k) {
          expected[static_cast<size_t>(to)] = expected[static_cast<size_t>(from & (size - 1))];
          to = (to + 1) & (size - 1);
          from = (from & (size - 1)) + 1;
        }
        std::copy(start.begin(), start.end(), entryDecoder.window);
        entryDecoder.windowPos = pos;
        entryDecoder.CopyMatch(offset, length);
        ASSERT_EQ(Bytes(entryDecoder.window, entryDecoder.window + size), expected)
            << "pos " << pos << " offset " << offset << " length " << length;
        ASSERT_EQ(entryDecoder.windowPos, to);
      }
    }
  }
}

// ---- Entries: results and events ----------------------------------------------------

class EntryDecodeTest : public testsupport::StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    entryDecoder.progressCountdown = 2048;
  }

  // Writes and opens the archive; clears what the open raised, so that only the
  // decoder's own events remain to be seen.
  void OpenArchive(const std::vector<WriterEntry>& entries, WriterOptions options = {}) {
    const WriterResult written = WriteArchive(entries, options);
    ASSERT_EQ(written.status, WriterStatus::kOk);
    ASSERT_EQ(harness.Open(written.volumes), Ok);
    log.events.clear();
    writesBefore = platform::Counters().writes;
  }
  // The events without the stream's notices 0, 3 and 4.
  std::vector<std::string> DecoderEvents() const {
    std::vector<std::string> kept;
    for (const std::string& event : log.events) {
      if (event.rfind("status 0 ", 0) == 0 || event.rfind("status 3 ", 0) == 0 ||
          event.rfind("status 4 ", 0) == 0)
        continue;
      kept.push_back(event);
    }
    return kept;
  }
  int64_t Writes() const { return platform::Counters().writes - writesBefore; }

  testsupport::DecodeHarness harness{dir, log};
  int64_t writesBefore = 0;
};

TEST_F(EntryDecodeTest, EntriesShorterThanTheWindowFlushOnceAtTheEnd) {
  struct Row {
    const char* what;
    uint32_t skippedBefore;  // counters (2 bytes each) in an entry skipped first
    uint32_t size;           // counters in the entry extracted
    int64_t writes;
  };
  // windowBits 10: 1024 bytes. 960 skipped bytes leave 64 before the end, so 200 bytes
  // wrap and need two spans; an empty entry flushes nothing.
  for (const Row row : {Row{"empty", 0, 0, 0}, Row{"short", 0, 100, 1}, Row{"wrapping", 480, 100, 2}}) {
    CASE_TRACE(row.what);
    testsupport::TempDir rowDir;
    testsupport::EventLog rowLog;
    testsupport::DecodeHarness rowHarness(rowDir, rowLog);
    const Bytes data = Counters16(row.skippedBefore, row.size);
    WriterOptions options;
    options.windowBits = 10;
    const WriterResult written =
        WriteArchive({Entry("skip", Counters16(0, row.skippedBefore)), Entry("a.bin", data)}, options);
    ASSERT_EQ(rowHarness.Open(written.volumes), Ok);
    ASSERT_EQ(rowHarness.DecodeNext(false), Ok);
    rowLog.events.clear();
    const int64_t before = platform::Counters().writes;
    Bytes output;
    EXPECT_EQ(rowHarness.DecodeNext(true, &output), Ok);
    EXPECT_EQ(output, data);
    EXPECT_EQ(platform::Counters().writes - before, row.writes);
    const std::string total = std::to_string(data.size());
    std::vector<std::string> expected = {"progress 0/" + total};
    if (!data.empty()) expected.push_back("status 1 a.bin");
    expected.push_back("progress " + total + "/" + total);
    EXPECT_EQ(rowLog.events, expected);
  }
}

// With a 1024-byte window a flush falls due after 765 to 1023 bytes, each at most two
// spans; the whole entry still comes out byte for byte.
TEST_F(EntryDecodeTest, EntryMuchLargerThanTheWindowFlushesInBoundedSpans) {
  const Bytes data = testsupport::Concat({Pattern(12000, 3), Bytes(5000, 0x20), Pattern(3000, 4)});
  WriterOptions options;
  options.windowBits = 10;
  OpenArchive({Entry("big", data)}, options);
  Bytes output;
  EXPECT_EQ(harness.DecodeNext(true, &output), Ok);
  EXPECT_EQ(output, data);
  const auto events = DecoderEvents();
  const auto flushes = std::count(events.begin(), events.end(), "status 1 big");
  EXPECT_GE(flushes, static_cast<long>((data.size() + 1022) / 1023));
  EXPECT_LE(flushes, static_cast<long>((data.size() + 764) / 765));
  EXPECT_LE(Writes(), 2 * flushes);
}

TEST_F(EntryDecodeTest, WrongStoredChecksumFailsExtractedAndSkippedEntries) {
  for (const bool extract : {true, false}) {
    CASE_TRACE(extract);
    testsupport::TempDir rowDir;
    testsupport::EventLog rowLog;
    testsupport::DecodeHarness rowHarness(rowDir, rowLog);
    WriterOptions options;
    options.testFaults.badChecksumEntry = 1;
    const Bytes data = Pattern(1500, 5);
    const WriterResult written =
        WriteArchive({Entry("first", Pattern(500, 6)), Entry("second", data)}, options);
    ASSERT_EQ(rowHarness.Open(written.volumes), Ok);
    entryDecoder.progressCountdown = 2048;  // no periodic report in these 2000 steps
    ASSERT_EQ(rowHarness.DecodeNext(false), Ok);  // the entry before is sound
    rowLog.events.clear();
    const int64_t before = platform::Counters().writes;
    Bytes output;
    EXPECT_EQ(rowHarness.DecodeNext(extract, &output), ChecksumMismatch);
    EXPECT_EQ(entryDecoder.Status(), ChecksumMismatch);
    // The bytes went out before the comparison; the last progress call does not come.
    const std::string notice = extract ? "status 1 second" : "status 2 second";
    EXPECT_EQ(rowLog.events, (std::vector<std::string>{"progress 0/1500", notice, "error 18 second"}));
    EXPECT_EQ(platform::Counters().writes - before, extract ? 1 : 0);
    if (extract) {
      EXPECT_EQ(output, data);
    }
  }
}

// The overrun entry's last step is a 3-byte match where one byte is left. Its bytes are
// written only when a flush falls due after that very step: with a 1024-byte window,
// once 765 bytes have been produced.
TEST_F(EntryDecodeTest, LastStepPastTheEntrysEndIsBadArchive) {
  struct Row {
    uint32_t size;
    size_t written;
  };
  for (const Row row : {Row{762, 0}, Row{763, 765}}) {
    CASE_TRACE(row.size);
    testsupport::TempDir rowDir;
    testsupport::EventLog rowLog;
    testsupport::DecodeHarness rowHarness(rowDir, rowLog);
    WriterOptions options;
    options.windowBits = 10;
    options.testFaults.overrunEntry = 0;
    const Bytes data = Pattern(row.size, 8);
    ASSERT_EQ(rowHarness.Open(WriteArchive({Entry("over", data)}, options).volumes), Ok);
    rowLog.events.clear();
    Bytes output;
    EXPECT_EQ(rowHarness.DecodeNext(true, &output), BadArchive);
    EXPECT_EQ(entryDecoder.Status(), BadArchive);
    EXPECT_EQ(rowLog.events.back(), "error 9 over");
    ASSERT_EQ(output.size(), row.written);
    if (row.written > 0) {
      // The entry's bytes, the last one being the copy of the one before, and two more.
      EXPECT_TRUE(std::equal(data.begin(), data.end() - 1, output.begin()));
      EXPECT_EQ(output[row.size - 1], data[row.size - 2]);
    }
  }
}

TEST_F(EntryDecodeTest, NegativeSizeDecodesNoStepAndIsBadArchive) {
  for (const uint32_t size : {0x80000000u, 0xFFFFFFFFu}) {
    CASE_TRACE(size);
    testsupport::TempDir rowDir;
    testsupport::EventLog rowLog;
    testsupport::DecodeHarness rowHarness(rowDir, rowLog);
    WriterOptions options;
    options.testFaults.negativeSizeEntry = 0;
    options.testFaults.negativeSize = size;
    ASSERT_EQ(rowHarness.Open(WriteArchive({Entry("neg", Pattern(100, 9))}, options).volumes), Ok);
    rowLog.events.clear();
    const uint16_t countdown = entryDecoder.progressCountdown;
    EXPECT_EQ(rowHarness.DecodeNext(true), BadArchive);
    EXPECT_EQ(rowLog.events, (std::vector<std::string>{
                                 "progress 0/" + std::to_string(static_cast<int32_t>(size)),
                                 "error 9 neg"}));
    EXPECT_EQ(entryDecoder.progressCountdown, countdown);  // no step was decoded
  }
}

TEST_F(EntryDecodeTest, ShortWriteInsideTheLoopIsEightAtTheFinalFlushThirteen) {
  struct Row {
    const char* what;
    size_t size;
    int64_t failingWrite;  // counted from the entry's first write
    int32_t result;
  };
  // windowBits 10: 20000 bytes flush many times inside the loop; 300 bytes only at the
  // end. In the large entry the last write is the final flush's when it needs one span.
  for (const Row row : {Row{"first flush in the loop", 20000, 1, EntryWriteFailed},
                        Row{"final flush", 300, 1, WriteFailed}}) {
    CASE_TRACE(row.what);
    testsupport::TempDir rowDir;
    testsupport::EventLog rowLog;
    testsupport::DecodeHarness rowHarness(rowDir, rowLog);
    WriterOptions options;
    options.windowBits = 10;
    ASSERT_EQ(rowHarness.Open(WriteArchive({Entry("w", Pattern(row.size, 10))}, options).volumes), Ok);
    rowLog.events.clear();
    platform::Faults().shortWriteNumber = platform::Counters().writes + row.failingWrite;
    EXPECT_EQ(rowHarness.DecodeNext(true), row.result);
    EXPECT_EQ(entryDecoder.Status(), row.result);
    EXPECT_EQ(rowLog.events.back(), "error 13 w");
    EXPECT_EQ(std::count(rowLog.events.begin(), rowLog.events.end(), "error 13 w"), 1);
    platform::Faults().shortWriteNumber = 0;
  }
}

// The stream is looked at only when a flush falls due: a failure there is the result;
// a failure after the entry's last due flush shows only as a wrong checksum.
TEST_F(EntryDecodeTest, StreamFailureInTheMiddleOfAnEntry) {
  // Incompressible, so the coded data run past the 16384-byte input buffer; the second
  // buffer's read fails while the entry still flushes every 765 to 1023 bytes.
  WriterOptions options;
  options.windowBits = 10;
  const WriterResult written = WriteArchive({Entry("late", Pattern(40000, 11))}, options);
  ASSERT_GT(written.volumes[0].size(), 16384u);
  platform::Faults().failReadNumber = platform::Counters().reads + 2;
  ASSERT_EQ(harness.Open(written.volumes), Ok);
  EXPECT_EQ(harness.DecodeNext(true), ReadFailed);
  EXPECT_EQ(entryDecoder.Status(), ReadFailed);
  // Nothing is flushed after the failure: its report is the last event.
  const auto events = DecoderEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "error 7");
  EXPECT_GE(std::count(events.begin(), events.end(), "status 1 late"), 1);
}

TEST_F(EntryDecodeTest, StreamFailureAfterTheLastDueFlushShowsAsChecksumMismatch) {
  // One short entry (no flush inside the loop) in a volume whose last two bytes are
  // missing, and no second volume: the register reads them ahead while the last steps
  // are decoded, but they hold only checksum bits (which start at the stream bit where
  // the decoder's consumption ends) and padding. The stored checksum reads with zeros.
  const Bytes image = WriteArchive({Entry("short", Pattern(400, 12))}, {}).volumes[0];
  ASSERT_EQ(harness.Open({Bytes(image.begin(), image.end() - 2)}), Ok);
  EXPECT_EQ(harness.DecodeNext(true), ChecksumMismatch);
  const auto events = DecoderEvents();
  EXPECT_NE(std::find(events.begin(), events.end(), "error 21 " + dir.Path("install.002")),
            events.end());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "error 18 short");
  EXPECT_EQ(StreamStatus(), VolumeOpenFailed);
}

// Answers 0 to the stopAt-th progress call (1-based) and 1 to all others.
class StoppingHost : public testsupport::EventLog {
 public:
  int32_t stopAt = 0;
  int32_t calls = 0;
  int32_t OnProgress(int32_t done, int32_t total) override {
    EventLog::OnProgress(done, total);
    return ++calls == stopAt ? 0 : 1;
  }
};

TEST_F(EntryDecodeTest, ProgressAnsweredZeroAborts) {
  // 6000 bytes of literals: 6000 steps, periodic reports after steps 2048 and 4096.
  const Bytes data = Counters16(0, 3000);
  struct Row {
    const char* what;
    int32_t stopAt;
    std::vector<std::string> events;
    bool complete;
  };
  const std::vector<Row> rows = {
      {"first", 1, {"progress 0/6000"}, false},
      {"periodic", 2, {"progress 0/6000", "progress 2047/6000"}, false},
      {"last", 4,
       {"progress 0/6000", "progress 2047/6000", "progress 4095/6000", "status 1 c",
        "progress 6000/6000"},
       true},
  };
  for (const Row& row : rows) {
    CASE_TRACE(row.what);
    testsupport::TempDir rowDir;
    StoppingHost host;
    testsupport::DecodeHarness rowHarness(rowDir, host);
    ASSERT_EQ(rowHarness.Open(WriteArchive({Entry("c", data)}, {}).volumes), Ok);
    host.events.clear();
    host.stopAt = row.stopAt;
    entryDecoder.progressCountdown = 2048;
    const int32_t status = entryDecoder.Status();
    Bytes output;
    EXPECT_EQ(rowHarness.DecodeNext(true, &output), Aborted);
    EXPECT_EQ(host.events, row.events);
    EXPECT_EQ(entryDecoder.Status(), status);  // a stop is not a failure of the decoder
    EXPECT_EQ(output, row.complete ? data : Bytes{});
  }
}

// The count of steps runs on across entries and archives: it is never reset, so the
// next entry's (or archive's) first periodic report comes early.
TEST_F(EntryDecodeTest, PeriodicProgressCountsStepsAcrossEntriesAndArchives) {
  // Literals only: 1000 steps in "a", 5000 in "b".
  OpenArchive({Entry("a", Counters16(0, 500)), Entry("b", Counters16(500, 2500))});
  ASSERT_EQ(harness.DecodeNext(false), Ok);
  ASSERT_EQ(harness.DecodeNext(false), Ok);
  // 1048 more steps complete the first period in "b", then every 2048.
  EXPECT_EQ(DecoderEvents(),
            (std::vector<std::string>{"progress 0/1000", "status 2 a", "progress 1000/1000",
                                      "progress 0/5000", "progress 1047/5000",
                                      "progress 3095/5000", "status 2 b", "progress 5000/5000"}));
  // 1000 + 5000 steps leave 2048 - (6000 - 4096) = 144 for the next archive.
  EXPECT_EQ(entryDecoder.progressCountdown, 144);
}

// A stop at a periodic report still leaves the count in periods of 2048 steps, so the
// next archive's first report comes after 2048 steps, not after 65535.
TEST_F(EntryDecodeTest, PeriodicReportAfterAStopComesAfterAFullPeriod) {
  StoppingHost host;
  host.stopAt = 2;
  {
    testsupport::TempDir stopDir;
    testsupport::DecodeHarness stopHarness(stopDir, host);
    ASSERT_EQ(stopHarness.Open(WriteArchive({Entry("c", Counters16(0, 3000))}, {}).volumes), Ok);
    ASSERT_EQ(stopHarness.DecodeNext(false), Aborted);
  }
  host.events.clear();
  testsupport::TempDir nextDir;
  testsupport::DecodeHarness nextHarness(nextDir, host);
  ASSERT_EQ(nextHarness.Open(WriteArchive({Entry("d", Counters16(0, 1500))}, {}).volumes), Ok);
  host.events.clear();
  EXPECT_EQ(nextHarness.DecodeNext(false), Ok);
  EXPECT_EQ(host.events, (std::vector<std::string>{"progress 0/3000", "progress 2047/3000",
                                                   "status 2 d", "progress 3000/3000"}));
}

}  // namespace

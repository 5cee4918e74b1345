// Platform faults over a whole open and extraction of a three-volume archive: every
// allocation failing in turn, every read failing in turn, each follow-on volume failing to
// open, every output write coming up short (once, or from then on). Each case gives its
// code, reports it, gives back every block and file, and leaves only whole entries.
// The expected code of each case follows from where the fault falls, which a clean run
// records first (which read and write belong to which flush of which entry).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "archive/writer/archive_writer.h"
#include "codec/entry_decoder.h"
#include "platform/faults.h"
#include "platform/platform.h"
#include "tests/unit/case_trace.h"
#include "tests/unit/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::EventLog;
using testsupport::Pattern;
using testsupport::TempDir;

WriterEntry Entry(const std::string& name, const std::string& comment, Bytes data) {
  WriterEntry entry;
  entry.name = name;
  entry.comment = comment;
  entry.data = std::move(data);
  entry.dosDate = (41 << 9) | (6 << 5) | 15;
  entry.dosTime = (13 << 11) | (45 << 5) | 15;
  return entry;
}

Bytes Lines(size_t size) {
  Bytes text;
  for (int line = 0; text.size() < size; ++line) {
    const std::string part = "setup line " + std::to_string(line % 13) + "\r\n";
    text.insert(text.end(), part.begin(), part.end());
  }
  text.resize(size);
  return text;
}

// A small entry, a large incompressible one that the volume cuts fall into, and a small
// one whose bytes wrap around the end of the 1 KB window.
std::vector<WriterEntry> Entries() {
  return {Entry("small.txt", "first", Lines(100)), Entry("big.bin", "", Pattern(6000, 7)),
          Entry("last.txt", "end", Lines(300))};
}

// What the reader's host sees of one flush: the entry (the reader's nextEntry while it
// decodes), how many reads and writes came before it, and whether it fell due inside the
// loop of steps (a failed write there gives EntryWriteFailed; at the entry's last flush,
// WriteFailed). A flush falls due when remaining has come down to flushThreshold.
struct FlushRecord {
  int32_t entry;
  int64_t readsBefore;
  int64_t writesBefore;
  bool inLoop;
};

// Where the reads and writes of a clean run fall.
struct Layout {
  std::vector<FlushRecord> flushes;
  std::vector<int64_t> readsAtEntryEnd;
};

class Recorder : public EventLog {
 public:
  Layout layout;

  void OnStatus(int32_t notice, const char* name) override {
    EventLog::OnStatus(notice, name);
    if (notice == Extracting || notice == Skipping) {
      layout.flushes.push_back({nextEntry, platform::Counters().reads, platform::Counters().writes,
                         entryDecoder.remaining <= entryDecoder.flushThreshold});
    }
  }
  int32_t OnProgress(int32_t done, int32_t total) override {
    if (total > 0 && done == total) layout.readsAtEntryEnd.push_back(platform::Counters().reads);
    return EventLog::OnProgress(done, total);
  }
};

struct RunResult {
  int32_t opened = -1;
  int32_t status = -1;
  int32_t extracted = -1;
  int32_t nextEntry = 0;
  std::vector<std::string> errors;  // codes only, in order; detail names dropped
  int64_t allocations = 0;
  int64_t reads = 0;
  int64_t writes = 0;
  int64_t readsAfterOpen = 0;
  int64_t liveBlocks = 0;  // after Close
  int64_t openFiles = 0;
};

class FaultInjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetFaults();
    WriterOptions options;
    options.windowBits = 10;
    const WriterResult image = WriteArchive(entries, options);
    ASSERT_EQ(image.status, WriterStatus::kOk);
    // Three volumes, cut at a third and two thirds of the archive: inside big.bin.
    const uint32_t volumeSize = static_cast<uint32_t>(image.volumes[0].size() / 3 + 2);
    std::vector<Bytes> volumes;
    ASSERT_EQ(SplitIntoVolumes(image.volumes[0], volumeSize, volumes), WriterStatus::kOk);
    ASSERT_EQ(volumes.size(), 3u);
    ASSERT_EQ(WriteVolumeFiles(volumes, path), WriterStatus::kOk);
    baseline = Run([](platform::FaultPlan&) {}, &record);
    ASSERT_EQ(baseline.extracted, Ok);
    ASSERT_EQ(CheckFiles(static_cast<int32_t>(entries.size())), "");
  }
  void TearDown() override { platform::ResetFaults(); }

  // One open and Extract(-1) under the faults that plan sets, by a reader of its own (a
  // reader stays registered until it is destroyed); layout, when given, receives where
  // the reads and writes fell.
  RunResult Run(const std::function<void(platform::FaultPlan&)>& plan, Layout* layout = nullptr) {
    std::error_code ignored;
    fs::remove_all(dir.Native("out"), ignored);
    platform::ResetFaults();
    plan(platform::Faults());
    RunResult result;
    {
      Recorder reader;
      result.opened = reader.Open(path.c_str());
      result.status = reader.status;
      result.readsAfterOpen = platform::Counters().reads;
      result.extracted = reader.Extract(-1, out.c_str(), 0);
      result.nextEntry = reader.nextEntry;
      for (const std::string& line : reader.events) {
        if (line.rfind("error ", 0) != 0) continue;
        result.errors.push_back(line.substr(6, line.find(' ', 6) - 6));
      }
      reader.Close();
      if (layout) *layout = reader.layout;
    }
    const platform::PlatformCounters& counters = platform::Counters();
    result.allocations = counters.allocations;
    result.reads = counters.reads;
    result.writes = counters.writes;
    result.liveBlocks = counters.liveBlocks;
    result.openFiles = counters.openFiles;
    platform::ResetFaults();
    return result;
  }

  // "" when the destination holds exactly the first `whole` entries, byte for byte.
  std::string CheckFiles(int32_t whole) const {
    std::vector<std::string> expected, found;
    for (int32_t k = 0; k < whole; ++k) expected.push_back(entries[static_cast<size_t>(k)].name);
    std::error_code error;
    for (const auto& item : fs::directory_iterator(dir.Native("out"), error))
      found.push_back(item.path().filename().string());
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    if (found != expected) return "files differ: " + std::to_string(found.size()) + " found";
    for (int32_t k = 0; k < whole; ++k) {
      const WriterEntry& entry = entries[static_cast<size_t>(k)];
      std::ifstream in(dir.Native("out") / entry.name, std::ios::binary);
      const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (bytes != entry.data) return entry.name + " is not whole";
    }
    return "";
  }

  // The entry being decoded when read number `read` was made, or -1 during Open.
  int32_t EntryOfRead(int64_t read) const {
    if (read <= baseline.readsAfterOpen) return -1;
    for (size_t k = 0; k < record.readsAtEntryEnd.size(); ++k)
      if (read <= record.readsAtEntryEnd[k]) return static_cast<int32_t>(k);
    return -2;
  }
  // Whether a flush falls due in `entry` after read number `read`: the decoder looks at
  // the stream there, so a failure of that read is its result; after the entry's last
  // due flush only the checksum would notice.
  bool DueFlushAfter(int32_t entry, int64_t read) const {
    return std::any_of(record.flushes.begin(), record.flushes.end(), [&](const FlushRecord& f) {
      return f.entry == entry && f.inLoop && f.readsBefore >= read;
    });
  }
  // The flush that made write number `write`.
  const FlushRecord& FlushOfWrite(int64_t write) const {
    size_t k = 0;
    while (k + 1 < record.flushes.size() && record.flushes[k + 1].writesBefore < write) ++k;
    return record.flushes[k];
  }

  const std::vector<WriterEntry> entries = Entries();
  TempDir dir;
  const std::string path = dir.Path("install.q");
  const std::string out = dir.Path("out");
  Layout record;
  RunResult baseline;
};

using Errors = std::vector<std::string>;

TEST_F(FaultInjectionTest, EveryAllocationFailingInTurn) {
  // In order: the input buffer, the table, each entry's name and comment, the window;
  // nothing is allocated while entries are decoded.
  const int64_t strings = 2 * static_cast<int64_t>(entries.size());
  ASSERT_EQ(baseline.allocations, 1 + 1 + strings + 1);
  struct Row {
    int64_t number;
    const char* what;
    int32_t opened, status;
    Errors errors;
  };
  std::vector<Row> rows = {
      // 16384 bytes refused: the stream takes 14336 (the next allocation) and reads on.
      {1, "input buffer", Ok, Ok, {}},
      {2, "file table", OutOfMemory, OutOfMemory, {"1"}},
  };
  for (int64_t k = 0; k < strings; ++k)
    rows.push_back({3 + k, k % 2 ? "comment" : "name", OutOfMemory, OutOfMemory, {"1"}});
  // No window: Open succeeds, but the reader keeps the failure and reports nothing.
  rows.push_back({3 + strings, "window", Ok, OutOfMemory, {}});

  for (const Row& row : rows) {
    CASE_TRACE(std::string("allocation ") + std::to_string(row.number) + ": " + row.what);
    const RunResult run = Run([&](platform::FaultPlan& p) { p.failAllocNumber = row.number; });
    EXPECT_EQ(run.opened, row.opened);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.extracted, row.status);
    EXPECT_EQ(run.errors, row.errors);
    EXPECT_EQ(run.liveBlocks, 0);
    EXPECT_EQ(run.openFiles, 0);
    EXPECT_EQ(CheckFiles(row.status == Ok ? static_cast<int32_t>(entries.size()) : 0), "");
    if (row.number == 1) {
      EXPECT_EQ(run.allocations, baseline.allocations + 1);
    }
  }
}

TEST_F(FaultInjectionTest, EveryReadFailingInTurnAndEachVolumeFailingToOpen) {
  // The volumes are smaller than the buffer: one read for each, one more finding the end
  // of each but the last (whose end the decoder never asks for).
  ASSERT_EQ(baseline.reads, 5);
  struct Row {
    std::string what;
    std::function<void(platform::FaultPlan&)> plan;
    int64_t read;  // the read that fails, or after which the open fails
    int32_t code;
    Errors errors;  // the stream's own report(s), before Extract's
  };
  std::vector<Row> rows;
  for (int64_t read = 1; read <= baseline.reads; ++read)
    rows.push_back({"read " + std::to_string(read),
                    [read](platform::FaultPlan& p) { p.failReadNumber = read; }, read, ReadFailed,
                    {"7"}});
  // install.002 is opened after read 2 has found the end of install.q, install.003 after
  // read 4.
  rows.push_back({"open of install.002", [](platform::FaultPlan& p) { p.failOpenContaining = ".002"; },
                  2, VolumeOpenFailed, {"21", "3"}});
  rows.push_back({"open of install.003", [](platform::FaultPlan& p) { p.failOpenContaining = ".003"; },
                  4, VolumeOpenFailed, {"21", "3"}});

  for (const Row& row : rows) {
    CASE_TRACE(row.what);
    const int32_t entry = EntryOfRead(row.read);
    const RunResult run = Run(row.plan);
    EXPECT_EQ(run.liveBlocks, 0);
    EXPECT_EQ(run.openFiles, 0);
    if (entry == -1) {
      // During Open: the first read primes the register inside OpenStream, which fails
      // Open itself; a later one fails the table, and Open returns 0 with the status.
      EXPECT_EQ(run.opened, row.read == 1 ? row.code : Ok);
      EXPECT_EQ(run.status, row.code);
      EXPECT_EQ(run.extracted, row.code);
      EXPECT_EQ(run.errors, row.errors);
      EXPECT_EQ(CheckFiles(0), "");
      continue;
    }
    // While decoding: the decoder goes on over zeros to its next due flush, looks at the
    // stream there and stops with its status. The volume cuts lie inside big.bin, well
    // before its last due flush.
    ASSERT_GE(entry, 0);
    ASSERT_TRUE(DueFlushAfter(entry, row.read)) << "the layout no longer puts the cut mid-entry";
    EXPECT_EQ(run.opened, Ok);
    EXPECT_EQ(run.status, Ok);
    EXPECT_EQ(run.extracted, row.code);
    Errors errors = row.errors;
    errors.insert(errors.end(), 2, std::to_string(row.code));  // Extract(i), then Extract(-1)
    EXPECT_EQ(run.errors, errors);
    EXPECT_EQ(run.nextEntry, entry + 1);
    EXPECT_EQ(CheckFiles(entry), "");
  }
}

TEST_F(FaultInjectionTest, EveryWriteComingUpShortOnceOrFromThenOn) {
  ASSERT_GT(baseline.writes, static_cast<int64_t>(entries.size()));
  for (int64_t write = 1; write <= baseline.writes; ++write) {
    const FlushRecord& flush = FlushOfWrite(write);
    // Inside the loop of steps EntryWriteFailed; at the entry's last flush WriteFailed.
    // Both come after the failed write's own report, WriteFailed with the entry's name.
    const int32_t code = flush.inLoop ? EntryWriteFailed : WriteFailed;
    for (const bool fromThenOn : {false, true}) {
      CASE_TRACE("write " + std::to_string(write) + (fromThenOn ? " and on" : " alone") +
                   ", entry " + std::to_string(flush.entry) + (flush.inLoop ? ", due flush" : ", last flush"));
      const RunResult run = Run([&](platform::FaultPlan& p) {
        (fromThenOn ? p.shortWriteFrom : p.shortWriteNumber) = write;
      });
      EXPECT_EQ(run.opened, Ok);
      EXPECT_EQ(run.extracted, code);
      const std::string c = std::to_string(code);
      EXPECT_EQ(run.errors, (Errors{"13", c, c}));
      EXPECT_EQ(run.nextEntry, flush.entry + 1);
      // Decoding stops at the failed write: no later write is even tried.
      EXPECT_EQ(run.writes, write);
      EXPECT_EQ(run.liveBlocks, 0);
      EXPECT_EQ(run.openFiles, 0);
      EXPECT_EQ(CheckFiles(flush.entry), "");
    }
  }
  // Both kinds of flush were met: due flushes in big.bin, last flushes in every entry.
  EXPECT_TRUE(std::any_of(record.flushes.begin(), record.flushes.end(), [](const FlushRecord& f) { return f.inLoop; }));
  EXPECT_TRUE(std::any_of(record.flushes.begin(), record.flushes.end(), [](const FlushRecord& f) { return !f.inLoop; }));
}

}  // namespace

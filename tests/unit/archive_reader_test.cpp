// The archive reader over archives made by the writer: opening, the range codes, entries
// reached in table order (skipped before, written at the index), failures before the
// wanted entry, ExtractNamedFile, files that cannot be made, names that would leave the
// destination, byte-exact round trips with their file times, and nothing left held.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "archive/writer/archive_writer.h"
#include "codec/entry_decoder.h"
#include "platform/faults.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::EventLog;
using testsupport::Pattern;
using testsupport::TempDir;

constexpr uint16_t kDate = (41 << 9) | (6 << 5) | 15;  // 2021-06-15
constexpr uint16_t kTime = (13 << 11) | (45 << 5) | 15;  // 13:45:30

WriterEntry Entry(const std::string& name, const Bytes& data, uint16_t date = kDate,
                  uint16_t time = kTime) {
  WriterEntry entry;
  entry.name = name;
  entry.data = data;
  entry.dosDate = date;
  entry.dosTime = time;
  return entry;
}

// Text that the writer's matches compress well: lines that repeat with small changes.
Bytes Compressible(size_t count, int seed) {
  Bytes bytes;
  for (int line = 0; bytes.size() < count; ++line) {
    const std::string text = "line " + std::to_string(line % (7 + seed)) + " of entry " +
                             std::to_string(seed) + "\r\n";
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  bytes.resize(count);
  return bytes;
}

std::string Name(int k) { return "entry" + std::to_string(k) + ".bin"; }

// The events that show the order of work: notices 1 and 2, each entry's first and last
// progress call, and errors; volume notices and periodic progress are left out, and
// repeats of the same line in a row count once.
std::vector<std::string> Condensed(const std::vector<std::string>& events) {
  std::vector<std::string> kept;
  for (const std::string& line : events) {
    bool keep = line.rfind("status 1 ", 0) == 0 || line.rfind("status 2 ", 0) == 0 ||
                line.rfind("error ", 0) == 0;
    if (line.rfind("progress ", 0) == 0) {
      const std::string counts = line.substr(9);
      const size_t slash = counts.find('/');
      keep = counts.substr(0, slash) == "0" || counts.substr(0, slash) == counts.substr(slash + 1);
    }
    if (keep && (kept.empty() || kept.back() != line)) kept.push_back(line);
  }
  return kept;
}

std::vector<std::string> Errors(const std::vector<std::string>& events) {
  std::vector<std::string> errors;
  for (const std::string& line : events)
    if (line.rfind("error ", 0) == 0) errors.push_back(line);
  return errors;
}

// The events of one entry decoded from start to end with a good checksum.
std::vector<std::string> EntryEvents(int notice, const std::string& name, size_t size) {
  const std::string total = std::to_string(size);
  std::vector<std::string> lines = {"progress 0/" + total};
  if (size > 0) lines.push_back("status " + std::to_string(notice) + " " + name);
  if (size > 0) lines.push_back("progress " + total + "/" + total);
  return lines;
}

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetFaults();
    boxes.clear();
    platform::Faults().messageBoxAnswerer = [](const char* text, const char* caption) {
      boxes.push_back(std::string(caption) + "|" + text);
    };
  }
  void TearDown() override { platform::ResetFaults(); }

  // Writes the archive as install.q (and install.002, ... with a volume size).
  std::string MakeArchive(const std::vector<WriterEntry>& entries, WriterOptions options = {}) {
    const WriterResult written = WriteArchive(entries, options);
    EXPECT_EQ(written.status, WriterStatus::kOk);
    const std::string path = dir.Path("install.q");
    EXPECT_EQ(WriteVolumeFiles(written.volumes, path), WriterStatus::kOk);
    return path;
  }
  Bytes ReadOut(const std::string& name) const {
    std::ifstream in(dir.Native("out\\" + name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool OutExists(const std::string& name) const { return fs::exists(dir.Native("out\\" + name)); }
  size_t FilesUnder(const std::string& name) const {
    size_t count = 0;
    for (const auto& item : fs::recursive_directory_iterator(dir.Native(name)))
      count += item.is_regular_file() ? 1 : 0;
    return count;
  }
  void CloseAndExpectReleased(ArchiveReader& reader) {
    reader.Close();
    EXPECT_EQ(platform::Counters().liveBlocks, 0);
    EXPECT_EQ(platform::Counters().openFiles, 0);
  }

  static inline std::vector<std::string> boxes;
  TempDir dir;
  const std::string out = dir.Path("out");
};

// Five entries with sizes around the 1 KB window (so entries flush more than once, and
// wrap), the empty entry among them.
std::vector<WriterEntry> FiveEntries() {
  return {Entry(Name(0), Compressible(3000, 0)), Entry(Name(1), Pattern(700, 1)),
          Entry(Name(2), Compressible(5000, 2)), Entry(Name(3), Bytes{}),
          Entry(Name(4), Pattern(2100, 4))};
}
WriterOptions SmallWindow() {
  WriterOptions options;
  options.windowBits = 10;
  return options;
}

TEST_F(ReaderTest, EmptyArchiveHasNothingToExtract) {
  const std::string path = MakeArchive({});
  {
    EventLog reader;
    ASSERT_EQ(reader.Open(path.c_str()), Ok);
    EXPECT_EQ(reader.status, Ok);
    EXPECT_EQ(reader.entryCount, 0);
    ArchiveEntry entry;
    EXPECT_EQ(reader.GetEntry(0, entry), NoMoreEntries);
    EXPECT_EQ(reader.Extract(0, out.c_str(), 0), NoMoreEntries);
    reader.events.clear();
    EXPECT_EQ(reader.Extract(-1, out.c_str(), 0), Ok);
    EXPECT_TRUE(reader.events.empty());
    CloseAndExpectReleased(reader);
  }
  EXPECT_EQ(ExtractNamedFile(path.c_str(), out.c_str(), "install.exe"), 0);
  EXPECT_FALSE(fs::exists(dir.Native("out")));
}

TEST_F(ReaderTest, IndexesOutsideTheTableAreReportedOnceAndLeaveStatusAlone) {
  const std::string path =
      MakeArchive({Entry("a", Pattern(10, 1)), Entry("b", Pattern(10, 2)), Entry("c", {})});
  EventLog reader;
  ASSERT_EQ(reader.Open(path.c_str()), Ok);
  const struct {
    bool extract;
    int32_t index;
    int32_t code;
  } rows[] = {{false, 3, NoMoreEntries}, {false, 4, BadIndex}, {false, -1, BadIndex},
              {true, 3, NoMoreEntries},  {true, 4, BadIndex},  {true, -2, BadIndex},
              {true, INT32_MIN, BadIndex}};
  for (const auto& row : rows) {
    reader.events.clear();
    ArchiveEntry entry;
    const int32_t result = row.extract ? reader.Extract(row.index, out.c_str(), 0)
                                       : reader.GetEntry(row.index, entry);
    EXPECT_EQ(result, row.code) << row.index;
    EXPECT_EQ(reader.events, std::vector<std::string>{"error " + std::to_string(row.code)});
    EXPECT_EQ(reader.status, Ok);
    EXPECT_EQ(reader.nextEntry, 0);
  }
  ArchiveEntry entry;
  ASSERT_EQ(reader.GetEntry(1, entry), Ok);
  EXPECT_STREQ(entry.name, "b");
  EXPECT_EQ(entry.size, 10u);
  EXPECT_EQ(entry.dosDate, kDate);
  EXPECT_EQ(entry.dosTime, kTime);
  CloseAndExpectReleased(reader);
}

TEST_F(ReaderTest, EntriesBeforeTheIndexAreSkippedAndOnlyTheIndexIsWritten) {
  const std::vector<WriterEntry> entries = FiveEntries();
  const std::string path = MakeArchive(entries, SmallWindow());
  EventLog reader;
  ASSERT_EQ(reader.Open(path.c_str()), Ok);

  ASSERT_EQ(reader.Extract(2, out.c_str(), 0), Ok);
  std::vector<std::string> expected;
  for (int k = 0; k < 3; ++k) {
    const auto lines = EntryEvents(k == 2 ? Extracting : Skipping, Name(k), entries[k].data.size());
    expected.insert(expected.end(), lines.begin(), lines.end());
  }
  EXPECT_EQ(Condensed(reader.events), expected);
  EXPECT_EQ(reader.nextEntry, 3);
  EXPECT_EQ(FilesUnder("out"), 1u);
  EXPECT_EQ(ReadOut(Name(2)), entries[2].data);

  reader.events.clear();
  EXPECT_EQ(reader.Extract(1, out.c_str(), 0), BadIndex);
  EXPECT_EQ(reader.events, std::vector<std::string>{"error 15"});
  EXPECT_EQ(reader.nextEntry, 3);

  ASSERT_EQ(reader.Extract(-1, out.c_str(), 0), Ok);
  EXPECT_EQ(reader.nextEntry, 5);
  for (int k = 2; k < 5; ++k) EXPECT_EQ(ReadOut(Name(k)), entries[k].data) << k;
  EXPECT_FALSE(OutExists(Name(0)));
  EXPECT_FALSE(OutExists(Name(1)));
  // Everything has been passed: all remaining entries is nothing at all.
  reader.events.clear();
  EXPECT_EQ(reader.Extract(-1, out.c_str(), 0), Ok);
  EXPECT_TRUE(reader.events.empty());
  CloseAndExpectReleased(reader);
}

TEST_F(ReaderTest, ChecksumFailureBeforeTheWantedEntryWritesNothing) {
  WriterOptions options = SmallWindow();
  options.testFaults.badChecksumEntry = 1;
  const std::string path = MakeArchive(FiveEntries(), options);
  EventLog reader;
  ASSERT_EQ(reader.Open(path.c_str()), Ok);

  EXPECT_EQ(reader.Extract(2, out.c_str(), 0), ChecksumMismatch);
  EXPECT_EQ(reader.nextEntry, 2);
  EXPECT_EQ(Errors(reader.events), (std::vector<std::string>{"error 18 " + Name(1), "error 18"}));
  // Entry 2 was never started.
  for (const std::string& line : reader.events) EXPECT_EQ(line.find(Name(2)), std::string::npos) << line;
  EXPECT_FALSE(fs::exists(dir.Native("out")));

  // The decoder stands inside entry 1: later entries are refused without a new report.
  reader.events.clear();
  EXPECT_EQ(reader.Extract(2, out.c_str(), 0), ChecksumMismatch);
  EXPECT_EQ(reader.Extract(-1, out.c_str(), 0), ChecksumMismatch);
  EXPECT_TRUE(reader.events.empty());
  EXPECT_EQ(reader.nextEntry, 2);
  CloseAndExpectReleased(reader);
}

TEST_F(ReaderTest, ChecksumFailureOfTheWantedEntryRemovesItsFile) {
  WriterOptions options = SmallWindow();
  options.testFaults.badChecksumEntry = 2;
  const std::vector<WriterEntry> entries = FiveEntries();
  const std::string path = MakeArchive(entries, options);
  EventLog reader;
  ASSERT_EQ(reader.Open(path.c_str()), Ok);
  ASSERT_EQ(reader.Extract(0, out.c_str(), 0), Ok);
  // Through all remaining entries the failure reaches OnError three times.
  EXPECT_EQ(reader.Extract(-1, out.c_str(), 0), ChecksumMismatch);
  EXPECT_EQ(Errors(reader.events),
            (std::vector<std::string>{"error 18 " + Name(2), "error 18", "error 18"}));
  EXPECT_EQ(reader.nextEntry, 3);
  EXPECT_EQ(ReadOut(Name(0)), entries[0].data);
  EXPECT_EQ(ReadOut(Name(1)), entries[1].data);
  EXPECT_FALSE(OutExists(Name(2)));
  CloseAndExpectReleased(reader);
}

TEST_F(ReaderTest, WindowThatCannotBeHadLeavesTheReaderFailedWithoutAReport) {
  WriterOptions options;
  options.windowBits = 17;  // 128 KB; the input buffer and the table are far smaller
  const std::string path = MakeArchive({Entry("install.exe", Pattern(100, 1))}, options);
  platform::Faults().failAllocAbove = (1 << 17) - 1;
  {
    EventLog reader;
    EXPECT_EQ(reader.Open(path.c_str()), Ok);
    EXPECT_EQ(reader.status, OutOfMemory);
    EXPECT_TRUE(Errors(reader.events).empty());
    reader.events.clear();
    ArchiveEntry entry;
    EXPECT_EQ(reader.GetEntry(0, entry), OutOfMemory);
    EXPECT_EQ(reader.Extract(0, out.c_str(), 0), OutOfMemory);
    EXPECT_EQ(reader.Extract(-1, out.c_str(), 0), OutOfMemory);
    EXPECT_TRUE(reader.events.empty());
    CloseAndExpectReleased(reader);
  }
  EXPECT_EQ(ExtractNamedFile(path.c_str(), out.c_str(), "install.exe"), 0);
  EXPECT_FALSE(fs::exists(dir.Native("out")));
  EXPECT_EQ(platform::Counters().liveBlocks, 0);
}

TEST_F(ReaderTest, WindowBitsOutsideWhatTheDecoderExpandsAreRefusedAtOpen) {
  for (const uint8_t bits : {0, 8, 22, 255}) {
    // Header: "DS", version 0.90, no entries, windowBits, one unused byte; then the two
    // code bytes and one more that the decoder would start from.
    dir.Write("install.q", {0x44, 0x53, 0x00, 0x5A, 0x00, 0x00, bits, 0x00, 0, 0, 0});
    EventLog reader;
    EXPECT_EQ(reader.Open(dir.Path("install.q").c_str()), BadArchive) << int{bits};
    EXPECT_EQ(reader.status, BadArchive);
    EXPECT_EQ(Errors(reader.events), std::vector<std::string>{"error 9"});
    EXPECT_EQ(entryDecoder.window, nullptr);
    CloseAndExpectReleased(reader);
  }
}

TEST_F(ReaderTest, TruncatedHeaderKeepsTheStreamsOwnFailure) {
  // Only the signature and the major version: the rest reads as zeros (windowBits 0)
  // after the stream has failed on the missing install.002.
  dir.Write("install.q", {0x44, 0x53, 0x00});
  EventLog reader;
  reader.Open(dir.Path("install.q").c_str());
  EXPECT_EQ(reader.status, VolumeOpenFailed);
  const std::vector<std::string> errors = Errors(reader.events);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "error 9"), 0);
  EXPECT_EQ(entryDecoder.window, nullptr);
  CloseAndExpectReleased(reader);
}

TEST_F(ReaderTest, OpenIsRefusedWhileAnyReaderIsRegistered) {
  const std::string path = MakeArchive({Entry("a", Pattern(10, 1))});
  EventLog first;
  ASSERT_EQ(first.Open(path.c_str()), Ok);
  {
    EventLog second;
    EXPECT_EQ(second.Open(path.c_str()), ReaderBusy);
    EXPECT_EQ(second.events, std::vector<std::string>{"error 20"});
    // A refused reader holds nothing; closing it must not release the first one's.
    second.Close();
  }
  EXPECT_EQ(activeReader, &first);
  ArchiveEntry entry;
  EXPECT_EQ(first.GetEntry(0, entry), Ok);
  first.Close();
  first.events.clear();
  EXPECT_EQ(first.Open(path.c_str()), ReaderBusy);
  EXPECT_EQ(first.events, std::vector<std::string>{"error 20"});
  EXPECT_EQ(platform::Counters().liveBlocks, 0);
}

TEST_F(ReaderTest, OpenWithoutAPathGivesNoArchiveName) {
  EventLog reader;
  EXPECT_EQ(reader.Open(nullptr), NoArchiveName);
  EXPECT_EQ(reader.status, NoArchiveName);
  EXPECT_EQ(reader.events, std::vector<std::string>{"error 16"});
  ArchiveEntry entry;
  EXPECT_EQ(reader.GetEntry(0, entry), NoArchiveName);
  CloseAndExpectReleased(reader);
}

TEST_F(ReaderTest, ExtractNamedFileMatchesTheWholeNameWithoutCaseAndTakesTheFirst) {
  const Bytes inSub = Pattern(50, 1), first = Pattern(60, 2), second = Pattern(70, 3);
  const std::string path = MakeArchive({Entry("sub\\install.exe", inSub), Entry("install.exe", first),
                                        Entry("INSTALL.EXE", second), Entry("other.txt", {})});
  const struct {
    const char* fileName;
    int32_t result;
    const Bytes* expected;  // content of out\install.exe afterwards
  } rows[] = {{"INSTALL.EXE", 1, &first},     {"install.exe", 1, &first},
              {"Sub\\Install.Exe", 1, &inSub}, {"sub/install.exe", 0, nullptr},
              {"install", 0, nullptr},         {"install.exe ", 0, nullptr}};
  for (const auto& row : rows) {
    std::error_code ignored;
    fs::remove_all(dir.Native("out"), ignored);
    const uint16_t countdownBefore = entryDecoder.progressCountdown;
    EXPECT_EQ(ExtractNamedFile(path.c_str(), out.c_str(), row.fileName), row.result) << row.fileName;
    if (row.expected) {
      // Stored directories are dropped: the file lands right in the destination.
      EXPECT_EQ(ReadOut("install.exe"), *row.expected) << row.fileName;
      EXPECT_EQ(FilesUnder("out"), 1u);
    } else {
      // Nothing decoded (the step countdown has not moved) and nothing written.
      EXPECT_EQ(entryDecoder.progressCountdown, countdownBefore) << row.fileName;
      EXPECT_FALSE(fs::exists(dir.Native("out")));
    }
    EXPECT_EQ(activeReader, nullptr);
    EXPECT_EQ(platform::Counters().liveBlocks, 0);
    EXPECT_EQ(platform::Counters().openFiles, 0);
  }
  EXPECT_EQ(ExtractNamedFile(path.c_str(), out.c_str(), nullptr), 0);
}

TEST_F(ReaderTest, FileThatCannotBeCreatedIsReportedAndTheEntryStillDecoded) {
  const std::vector<WriterEntry> entries = {Entry("a.txt", Compressible(3000, 1)),
                                            Entry("blocked.txt", Compressible(4000, 2)),
                                            Entry("c.txt", Pattern(1500, 3))};
  const std::string path = MakeArchive(entries, SmallWindow());
  platform::Faults().failOpenContaining = "blocked";
  {
    EventLog reader;
    ASSERT_EQ(reader.Open(path.c_str()), Ok);
    EXPECT_EQ(reader.Extract(-1, out.c_str(), 0), Ok);
    EXPECT_EQ(Errors(reader.events), std::vector<std::string>{"error 10"});
    // The report comes before the entry is decoded, with notices 1 as for any entry.
    const std::vector<std::string> condensed = Condensed(reader.events);
    const auto report = std::find(condensed.begin(), condensed.end(), "error 10");
    ASSERT_NE(report, condensed.end());
    EXPECT_EQ(std::vector<std::string>(report + 1, report + 4), EntryEvents(Extracting, "blocked.txt", 4000));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "OpenFile failed|File name '" + dir.Path("out\\blocked.txt") +
                            "', error code = 5");
    EXPECT_EQ(ReadOut("a.txt"), entries[0].data);
    EXPECT_EQ(ReadOut("c.txt"), entries[2].data);
    EXPECT_FALSE(OutExists("blocked.txt"));
    CloseAndExpectReleased(reader);
  }
  // The entry decodes correctly, so the named extraction counts as done.
  boxes.clear();
  EXPECT_EQ(ExtractNamedFile(path.c_str(), out.c_str(), "blocked.txt"), 1);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(OutExists("blocked.txt"));
}

// Answers 0 on the last progress call (done == total) of one entry.
class StopAtLastCall : public EventLog {
 public:
  int32_t stopTotal = -1;
  int32_t OnProgress(int32_t done, int32_t total) override {
    EventLog::OnProgress(done, total);
    return (done == total && total == stopTotal) ? 0 : 1;
  }
};

TEST_F(ReaderTest, StopOnTheLastProgressCallDeletesTheCompleteFile) {
  const std::vector<WriterEntry> entries = {Entry("a.txt", Compressible(3000, 1)),
                                            Entry("b.txt", Compressible(4001, 2))};
  const std::string path = MakeArchive(entries, SmallWindow());
  StopAtLastCall reader;
  reader.stopTotal = 4001;
  ASSERT_EQ(reader.Open(path.c_str()), Ok);
  EXPECT_EQ(reader.Extract(1, out.c_str(), 0), Aborted);
  // The decoder only returns 17; Extract reports it once.
  EXPECT_EQ(Errors(reader.events), std::vector<std::string>{"error 17"});
  const std::vector<std::string> condensed = Condensed(reader.events);
  ASSERT_GE(condensed.size(), 2u);
  EXPECT_EQ(condensed[condensed.size() - 2], "progress 4001/4001");
  EXPECT_FALSE(OutExists("b.txt"));
  EXPECT_FALSE(OutExists("a.txt"));
  CloseAndExpectReleased(reader);
}

TEST_F(ReaderTest, NamesThatWouldLeaveTheDestinationAreRefusedWithoutAMessage) {
  const std::vector<WriterEntry> entries = {
      Entry("..\\up.txt", Pattern(10, 1)),
      Entry("sub\\..\\..\\up2.txt", Pattern(10, 2)),
      Entry("ok.txt", Pattern(30, 3)),
      Entry("C:\\drive.txt", Pattern(10, 4)),
      Entry("\\\\server\\share\\unc.txt", Pattern(10, 5)),
      Entry("My Dir\\..\\..\\up3.txt", Pattern(10, 6)),
      Entry("sub/../../up4.txt", Pattern(10, 7)),
      Entry("sub\\kept.txt", Pattern(40, 8)),
  };
  const std::string path = MakeArchive(entries);
  const std::string dest = dir.Path("out\\inner");
  const struct {
    int32_t useStoredPaths;
    std::vector<std::string> expectedFiles;  // relative to out\inner
    size_t refused;
  } rows[] = {
      // Without stored paths the directories go, climbing ones, drives and UNC names
      // included; what the file-name rule keeps after a space or a '/' still climbs.
      {0, {"drive.txt", "kept.txt", "ok.txt", "unc.txt", "up.txt", "up2.txt"}, 2},
      {1, {"ok.txt", "sub/kept.txt"}, 6},
  };
  for (const auto& row : rows) {
    std::error_code ignored;
    fs::remove_all(dir.Native("out"), ignored);
    EventLog reader;
    ASSERT_EQ(reader.Open(path.c_str()), Ok);
    EXPECT_EQ(reader.Extract(-1, dest.c_str(), row.useStoredPaths), Ok);
    const std::vector<std::string> errors = Errors(reader.events);
    EXPECT_EQ(errors, std::vector<std::string>(row.refused, "error 10"));
    EXPECT_TRUE(boxes.empty());

    std::vector<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(dir.Native("")))
      if (item.is_regular_file())
        files.push_back(fs::relative(item.path(), dir.Native("")).generic_string());
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = {"install.q"};
    for (const std::string& name : row.expectedFiles) expected.push_back("out/inner/" + name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected) << "useStoredPaths " << row.useStoredPaths;
    CloseAndExpectReleased(reader);
  }
}

TEST_F(ReaderTest, EmptyDestinationMeansTheCurrentDirectory) {
  const std::string path =
      MakeArchive({Entry("\\rooted.txt", Pattern(10, 1)), Entry("sub\\here.txt", Pattern(20, 2))});
  const fs::path previous = fs::current_path();
  fs::create_directory(dir.Native("cwd"));
  fs::current_path(dir.Native("cwd"));
  EventLog reader;
  EXPECT_EQ(reader.Open(path.c_str()), Ok);
  EXPECT_EQ(reader.Extract(-1, "", 1), Ok);
  fs::current_path(previous);
  // A leading '\' would be the root of the current drive: refused.
  EXPECT_EQ(Errors(reader.events), std::vector<std::string>{"error 10"});
  EXPECT_TRUE(fs::is_regular_file(dir.Native("cwd\\sub\\here.txt")));
  EXPECT_FALSE(fs::exists(dir.Native("cwd\\rooted.txt")));
  CloseAndExpectReleased(reader);
}

// The file time that DosDateTimeToFileTime gives, taken as UTC.
std::chrono::sys_seconds DosTimeAsUtc(uint16_t date, uint16_t time) {
  using namespace std::chrono;
  const year_month_day day{year{1980 + (date >> 9)}, month{(date >> 5) & 15u}, std::chrono::day{date & 31u}};
  return sys_days{day} + hours{time >> 11} + minutes{(time >> 5) & 63} + seconds{(time & 31) * 2};
}

TEST_F(ReaderTest, RoundTripIsByteExactAcrossVolumesWithTheEntriesTimes) {
  std::vector<WriterEntry> entries = {
      Entry("empty.bin", {}, (1 << 5) | 1, 0),
      Entry("docs\\readme.txt", Compressible(20000, 1), kDate, kTime),
      Entry("bin\\random.bin", Pattern(9000, 2), (44 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29),
      Entry("docs\\again.txt", Compressible(20000, 1), (10 << 9) | (12 << 5) | 31, 0),
      Entry("one.byte", {0x41}),
      // Past 2038, where a 32-bit time_t ends, up to the last date DOS can store.
      Entry("late.txt", Compressible(300, 3), (59 << 9) | (1 << 5) | 20, (3 << 11) | (14 << 5) | 4),
      Entry("last.txt", Compressible(300, 4), (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29),
  };
  WriterOptions options = SmallWindow();
  options.windowBits = 12;
  options.volumeSize = 997;  // many volumes, cut at odd places
  const std::string path = MakeArchive(entries, options);
  ASSERT_TRUE(fs::exists(dir.Native("install.005")));

  EventLog reader;
  ASSERT_EQ(reader.Open(path.c_str()), Ok);
  ASSERT_EQ(reader.Extract(-1, out.c_str(), 1), Ok);
  EXPECT_TRUE(Errors(reader.events).empty());
  for (const WriterEntry& entry : entries) {
    EXPECT_EQ(ReadOut(entry.name), entry.data) << entry.name;
    EXPECT_EQ(testsupport::WriteTimeSeconds(dir.Native("out\\" + entry.name)),
              DosTimeAsUtc(entry.dosDate, entry.dosTime).time_since_epoch().count())
        << entry.name;
  }
  CloseAndExpectReleased(reader);
}

TEST_F(ReaderTest, ExistingFileIsReplacedByTheEntry) {
  const std::vector<WriterEntry> entries = {Entry("f.txt", Compressible(100, 1))};
  const std::string path = MakeArchive(entries);
  dir.Write("out\\f.txt", Pattern(5000, 9));
  EXPECT_EQ(ExtractNamedFile(path.c_str(), out.c_str(), "f.txt"), 1);
  EXPECT_EQ(ReadOut("f.txt"), entries[0].data);
}

}  // namespace

// DecodeNext, for hosts that place the output themselves: entries in table order into a
// handle or into nothing, a failure that sticks with the entry it happened in, and the
// volume the stream stands in.
TEST_F(ReaderTest, DecodeNextWalksTheTableAndAFailureSticks) {
  WriterOptions options = SmallWindow();
  options.testFaults.badChecksumEntry = 3;
  options.volumeSize = 600;
  const std::string path = MakeArchive(FiveEntries(), options);
  EventLog reader;
  ASSERT_EQ(reader.Open(path.c_str()), Ok);
  EXPECT_EQ(reader.CurrentVolumeNumber(), 1);
  EXPECT_EQ(std::string(reader.CurrentVolumeName()), path);

  const std::string target = dir.Path("entry2.out");
  const platform::FileHandle file = platform::CreateNewFile(target.c_str());
  ASSERT_NE(file, platform::kFileError);
  const std::vector<platform::FileHandle> into = {platform::kFileError, platform::kFileError,
                                                   file};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reader.DecodeNext(into[static_cast<size_t>(i)]), Ok) << i;
    EXPECT_EQ(reader.nextEntry, i + 1);
  }
  platform::CloseFile(file);
  std::ifstream written(dir.Native("entry2.out"), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()),
            FiveEntries()[2].data);
  // Entry 2 ends past the first volume's 600 bytes.
  EXPECT_GT(reader.CurrentVolumeNumber(), 1);
  EXPECT_NE(std::string(reader.CurrentVolumeName()), path);

  reader.events.clear();
  EXPECT_EQ(reader.DecodeNext(platform::kFileError), ChecksumMismatch);
  EXPECT_EQ(Errors(reader.events), (std::vector<std::string>{"error 18 " + Name(3)}));
  EXPECT_EQ(reader.nextEntry, 4);
  // The decoder stands inside entry 3: neither operation decodes on, nor reports again.
  reader.events.clear();
  EXPECT_EQ(reader.DecodeNext(platform::kFileError), ChecksumMismatch);
  EXPECT_EQ(reader.Extract(4, out.c_str(), 0), ChecksumMismatch);
  EXPECT_TRUE(reader.events.empty());
  EXPECT_EQ(reader.nextEntry, 4);
  CloseAndExpectReleased(reader);
}

// A wrong stored checksum is found after the entry's last step and its 16 stored bits:
// the decoder then stands at the next entry, and a host that salvages may go on from
// there. A failure inside the coded steps leaves nothing to go on from.
TEST_F(ReaderTest, DecodingGoesOnAfterAChecksumMismatchOnlyWhenAskedAndOnlyThen) {
  const std::vector<WriterEntry> entries = FiveEntries();
  {
    WriterOptions options = SmallWindow();
    options.testFaults.badChecksumEntry = 1;
    const std::string path = MakeArchive(entries, options);
    EventLog reader;
    ASSERT_EQ(reader.Open(path.c_str()), Ok);
    EXPECT_FALSE(reader.ContinueAfterChecksumMismatch());  // nothing failed yet
    EXPECT_EQ(reader.DecodeNext(platform::kFileError), Ok);
    EXPECT_EQ(reader.DecodeNext(platform::kFileError), ChecksumMismatch);
    EXPECT_TRUE(reader.ContinueAfterChecksumMismatch());
    EXPECT_EQ(reader.DecodeNext(platform::kFileError), Ok);
    EXPECT_EQ(reader.DecodeNext(platform::kFileError), Ok);
    const std::string target = dir.Path("entry4.out");
    const platform::FileHandle file = platform::CreateNewFile(target.c_str());
    ASSERT_NE(file, platform::kFileError);
    EXPECT_EQ(reader.DecodeNext(file), Ok);
    platform::CloseFile(file);
    std::ifstream written(dir.Native("entry4.out"), std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()),
              entries[4].data);
    CloseAndExpectReleased(reader);
  }
  {
    WriterOptions options = SmallWindow();
    options.testFaults.overrunEntry = 1;
    const std::string path = MakeArchive(entries, options);
    EventLog reader;
    ASSERT_EQ(reader.Open(path.c_str()), Ok);
    EXPECT_EQ(reader.DecodeNext(platform::kFileError), Ok);
    EXPECT_EQ(reader.DecodeNext(platform::kFileError), BadArchive);
    EXPECT_FALSE(reader.ContinueAfterChecksumMismatch());
    EXPECT_EQ(reader.DecodeNext(platform::kFileError), BadArchive);
    EXPECT_EQ(reader.nextEntry, 2);
    CloseAndExpectReleased(reader);
  }
}

TEST_F(ReaderTest, DecodeNextPastTheLastEntryGivesNoMoreEntries) {
  const std::string path = MakeArchive({Entry(Name(0), Pattern(10, 0))});
  EventLog reader;
  ASSERT_EQ(reader.Open(path.c_str()), Ok);
  EXPECT_EQ(reader.DecodeNext(platform::kFileError), Ok);
  EXPECT_EQ(reader.DecodeNext(platform::kFileError), NoMoreEntries);
  EXPECT_EQ(reader.nextEntry, 1);
  CloseAndExpectReleased(reader);
}

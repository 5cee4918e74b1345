// Our writer against the decoder: archives of varied content, window sizes, levels and
// volume cuts come back byte for byte; steps placed by hand reach every slot limit; the
// parse keeps the format's limits; and what the format cannot hold is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/writer/archive_writer.h"
#include "codec/encoder/lz_parser.h"
#include "codec/encoder/step_encoder.h"
#include "codec/entry_decoder.h"
#include "tests/unit/case_trace.h"
#include "tests/unit/decode_harness.h"
#include "tests/unit/parse_checks.h"
#include "tests/unit/test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::Concat;
using testsupport::ExpectValidParse;
using testsupport::DecodeHarness;
using testsupport::EventLog;
using testsupport::Pattern;
using testsupport::PrintTo;
using testsupport::TempDir;

// The fixed date and time keep test archives repeatable, and the header test spells them out byte
// by byte, so a change here must be made there too. The data comes by value and is moved in, so
// callers can pass temporaries or keep their own copy.
WriterEntry Entry(const std::string& name, Bytes data) {
  WriterEntry entry;
  entry.name = name;
  entry.data = std::move(data);
  entry.dosDate = 0x2A51;
  entry.dosTime = 0x6C20;
  return entry;
}

Bytes Repeat(const std::string& text, size_t times) {
  Bytes bytes;
  for (size_t k = 0; k < times; ++k) bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// Word salad from a small vocabulary: text-like, with many short and medium matches.
Bytes Text(size_t size, uint32_t seed) {
  return testsupport::WordText(size, seed, {"the ", "archive ", "window ", "of ", "a ", "decoder ",
                                            "entry ", "and ", "stream ", "bits\n", "volume ", "to "});
}

// Keeps the order in which the entries were given. That matches the decoded outputs only when the
// archive is not reordered; the test of reordered archives looks entries up through the archive
// order instead.
std::vector<Bytes> DataOf(const std::vector<WriterEntry>& entries) {
  std::vector<Bytes> data;
  for (const WriterEntry& entry : entries) data.push_back(entry.data);
  return data;
}

// ---- Round trips over a table of inputs ----------------------------------------------

struct RoundTripCase {
  // Test names in gtest may hold only letters, digits and underscores and must differ from each
  // other within a suite, so the names in the table keep to that.
  std::string name;
  std::vector<WriterEntry> entries;
  WriterOptions options;
};

// Leaves the other options at their defaults and checks nothing, which lets the refusal test build
// options outside the limits with it, such as 9 window bits or level 10.
WriterOptions Window(int bits, int level = 6) {
  WriterOptions options;
  options.windowBits = bits;
  options.level = level;
  return options;
}

// Starts from a fixed table of contents that are awkward in some way, then adds one case for each
// window size and one for each level. The case with long names is only a placeholder in the table
// and gets its entries afterwards.
std::vector<RoundTripCase> RoundTripCases() {
  // The same 5000 bytes appear in four entries: alone, with text behind them, alone again, and 100
  // bytes into the last entry. Long matches can therefore start in one entry and point back into
  // an earlier one.
  const Bytes shared = Text(5000, 21);
  std::vector<RoundTripCase> cases = {
      {"no_entries", {}, {}},
      {"empty_entry", {Entry("e", {})}, {}},
      {"one_byte", {Entry("b", {0xFF})}, {}},
      {"empty_between", {Entry("a", Text(300, 1)), Entry("e", {}), Entry("c", Text(300, 2))}, {}},
      {"zero_run", {Entry("z", Bytes(100000, 0))}, {}},
      {"short_period_runs", {Entry("r", Concat({Repeat("ab", 5000), Repeat("xyz", 4000), Repeat("q", 777)}))}, {}},
      {"random", {Entry("r", Pattern(60000, 22))}, {}},
      {"text", {Entry("t", Text(80000, 23))}, {}},
      {"shared_across_entries",
       {Entry("one", shared), Entry("two", Concat({shared, Text(100, 24)})), Entry("three", shared),
        Entry("four", Concat({Text(100, 25), shared}))},
       {}},
      {"entry_much_larger_than_window",
       {Entry("big", Concat({Text(30000, 26), Pattern(20000, 27), Bytes(9000, 7), Text(30000, 26)}))},
       Window(10)},
      {"long_names_and_comments", {}, {}},
  };
  // The lengths 300, 128 and 127 lie on both sides of what seven bits can hold, and 32767 is the
  // longest comment that the refusal test still expects to be accepted.
  WriterEntry named = Entry(std::string(300, 'n'), Text(1000, 28));
  named.comment = std::string(128, 'c');
  WriterEntry edge = Entry(std::string(127, 'm'), Text(10, 29));
  edge.comment = std::string(32767, 'd');
  // Fills the placeholder through back(), so this has to run before the loops below append more
  // cases, and the placeholder has to stay last in the table.
  cases.back().entries = {named, edge};
  // These are all the window sizes the writer takes; 9 and 22 are refused. The second entry
  // repeats the parts of the first in swapped order: the pattern recurs after 2500 bytes, within
  // reach from 12 bits (4096) on, and the text after 8000 bytes, within reach from 13 bits (8192)
  // on. The sweep thus covers repeats both inside and outside the window.
  for (int bits = 10; bits <= 21; ++bits) {
    cases.push_back({"window_bits_" + std::to_string(bits),
                     {Entry("w1", Concat({Text(3000, 30), Pattern(2500, 31)})),
                      Entry("w2", Concat({Pattern(2500, 31), Text(3000, 30), Bytes(600, 1)}))},
                     Window(bits)});
  }
  for (int level = kMinLevel; level <= kMaxLevel; ++level) {
    cases.push_back({"level_" + std::to_string(level), {Entry("l", Text(40000, 32))}, Window(16, level)});
  }
  return cases;
}

class WriterRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(WriterRoundTrip, DecoderGivesBackEveryEntryByteForByte) {
  const RoundTripCase& c = GetParam();
  std::vector<Bytes> outputs;
  // A fatal check, because after a failed decode the outputs may be incomplete and comparing them
  // would only bury the real error.
  ASSERT_EQ(testsupport::RoundTrip(c.entries, c.options, outputs), Ok);
  EXPECT_EQ(outputs, DataOf(c.entries));
}

INSTANTIATE_TEST_SUITE_P(Inputs, WriterRoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         testsupport::CaseName);

TEST(WriterTest, HeaderAndTableHoldWhatTheReaderReads) {
  WriterEntry entry = Entry("abc", Bytes(16, 0));
  entry.comment = "hi";
  WriterOptions options;
  options.windowBits = 12;
  // No volume size is set, so the whole archive is in the first volume. Had the writer refused the
  // input there would be no volume, and at() would throw instead of reading past the end.
  const Bytes image = WriteArchive({entry}, options).volumes.at(0);
  // Numbers are stored low byte first: time 0x6C20 becomes 0x20, 0x6C and date 0x2A51 becomes
  // 0x51, 0x2A, with the time in front. The 12 in the header is the window bits set above, and the
  // name and the comment each follow their own length.
  const Bytes expected = {0x44, 0x53, 0, 90, 1, 0, 12, 0,               // header
                          3, 'a', 'b', 'c', 2, 'h', 'i',                 // name, comment
                          16, 0, 0, 0, 0x20, 0x6C, 0x51, 0x2A};          // size, time, date
  // The coded data follows the table, so the image must be longer than the expected bytes. The
  // check is fatal because the next line forms an iterator that far into the image.
  ASSERT_GT(image.size(), expected.size());
  EXPECT_EQ(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

TEST(WriterTest, RunsAndRepeatsCompress) {
  // Returns a value, so it can't use the ASSERT macros, which need a function returning void. If
  // the write fails, at() throws and ends the test.
  const auto sizeOf = [](const Bytes& data, int level) {
    const WriterResult written = WriteArchive({Entry("x", data)}, Window(16, level));
    EXPECT_EQ(written.status, WriterStatus::kOk);
    return written.volumes.at(0).size();
  };
  // A zero run is 259-byte matches at offset 1, about three bytes each.
  EXPECT_LT(sizeOf(Bytes(200000, 0), 6), 200000u / 259 * 3);
  // A block seen before costs its long matches, a few bytes per 259 bytes.
  const Bytes block = Pattern(50000, 33);
  // The second copy lies 50000 bytes after the first, inside the window of 65536. It may add 50000
  // / 259 * 4 = 193 * 4 = 772 bytes to the size of a single block, far less than coding it again
  // would take.
  EXPECT_LT(sizeOf(Concat({block, block}), 6), sizeOf(block, 6) + 50000 / 259 * 4);
  // Deeper search and lazy matching find a shorter parse than the fastest level.
  const Bytes text = Text(50000, 33);
  EXPECT_LT(sizeOf(text, kMaxLevel), sizeOf(text, kMinLevel));
}

// Shared libraries of the host, when there are any: real binaries with tables, code and
// strings. Skipped cleanly elsewhere (and under Windows).
TEST(WriterTest, RealBinariesRoundTrip) {
  namespace fs = std::filesystem;
  const fs::path libDir = "/usr/lib/x86_64-linux-gnu";
  std::error_code error;
  // With an error code the call returns false instead of throwing, so a host without this folder
  // skips the test.
  if (!fs::is_directory(libDir, error)) GTEST_SKIP() << "no " << libDir;
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(libDir, error)) {
    // The extension must be exactly ".so": a name such as libx.so.1 has the extension ".1" and is
    // passed over. A failed file_size gives the largest possible value, which the upper bound
    // rejects.
    if (item.is_regular_file(error) && item.path().extension() == ".so" &&
        item.file_size(error) > 20000 && item.file_size(error) < 400000)
      files.push_back(item.path());
  }
  if (files.empty()) GTEST_SKIP() << "no shared libraries in " << libDir;
  // A directory is listed in no set order. Sorting before the cut to four picks the same files on
  // each run as long as the folder stays the same.
  std::sort(files.begin(), files.end());
  files.resize(std::min<size_t>(files.size(), 4));
  std::vector<WriterEntry> entries;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    entries.push_back(Entry(file.filename().string(),
                            Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())));
  }
  std::vector<Bytes> outputs;
  // The window of 17 bits is 131072 bytes, less than the largest files allowed in, so such files
  // also slide the window.
  ASSERT_EQ(testsupport::RoundTrip(entries, Window(17), outputs), Ok);
  EXPECT_EQ(outputs, DataOf(entries));
}

// ---- Volumes ---------------------------------------------------------------------------

TEST(WriterTest, ArchiveCutIntoTwoVolumesAtEveryByte) {
  const std::vector<WriterEntry> entries = {Entry("a", Text(60, 34)), Entry("b", Pattern(40, 35))};
  const Bytes image = WriteArchive(entries, {}).volumes.at(0);
  // Each side of the cut keeps at least one byte. The first cuts fall inside the eight bytes of
  // the header, later ones in the table and the coded data, so the reader has to change volumes in
  // the middle of each of them.
  for (size_t cut = 1; cut < image.size(); ++cut) {
    CASE_TRACE(cut);
    testsupport::TempDir dir;
    testsupport::EventLog host;
    testsupport::DecodeHarness harness(dir, host);
    ASSERT_EQ(harness.Open({Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut)),
                            testsupport::FollowOnVolume(2, Bytes(image.begin() + static_cast<std::ptrdiff_t>(cut), image.end()))}),
              Ok);
    std::vector<Bytes> outputs;
    ASSERT_EQ(harness.ExtractAll(outputs), Ok);
    EXPECT_EQ(outputs, DataOf(entries));
    // The stream got to the second volume and never asked for a third.
    EXPECT_EQ(StreamStatus(), Ok);
    // Reads the decoder's global stream, so it has to stay inside the loop body, while the harness
    // of this cut is still alive.
    EXPECT_EQ(volumeStream.volumeNumber, 2);
  }
}

TEST(WriterTest, ArchiveCutIntoManyVolumesBySize) {
  const std::vector<WriterEntry> entries = {Entry("a", Text(3000, 36)), Entry("b", Pattern(500, 37))};
  // Three bytes is the smallest size accepted: a follower starts with its two-byte number, which
  // leaves one byte for data. At 100000 the archive fits in one volume.
  for (const uint32_t volumeSize : {3u, 4u, 5u, 17u, 1000u, 100000u}) {
    CASE_TRACE(volumeSize);
    WriterOptions options;
    options.volumeSize = volumeSize;
    const WriterResult written = WriteArchive(entries, options);
    ASSERT_EQ(written.status, WriterStatus::kOk);
    for (size_t k = 0; k < written.volumes.size(); ++k) {
      EXPECT_LE(written.volumes[k].size(), volumeSize);
      // The first volume carries no number and just has to hold something. A follower needs more
      // than its two number bytes, or it would have been begun for nothing.
      EXPECT_GT(written.volumes[k].size(), k == 0 ? 0u : 2u);  // no follower without data
      if (k > 0) {
        // The number is stored low byte first and counts from 1, so the volume at index 1 must
        // start with 2, 0.
        EXPECT_EQ(written.volumes[k][0] | (written.volumes[k][1] << 8), static_cast<int>(k + 1));
      }
    }
    std::vector<Bytes> outputs;
    ASSERT_EQ(testsupport::RoundTrip(entries, options, outputs), Ok);
    EXPECT_EQ(outputs, DataOf(entries));
  }
}

TEST(WriterTest, FollowingVolumesAreNamedAsTheReaderLooksForThem) {
  struct Row {
    const char* first;
    int32_t number;
    const char* expected;
  };
  // Volume 1 keeps the given name. From volume 2 on, whatever follows the first dot gives way to
  // the number, padded to three digits but not cut to them, so 1000 stays whole. A name without an
  // extension has the number appended.
  for (const Row& row : {Row{"C:\\SETUP\\install.q", 1, "C:\\SETUP\\install.q"},
                         Row{"C:\\SETUP\\install.q", 2, "C:\\SETUP\\install.002"},
                         Row{"C:\\SETUP\\install.q", 3, "C:\\SETUP\\install.003"},
                         Row{"install.q", 1000, "install.1000"},
                         Row{"archive", 2, "archive.002"},
                         Row{"archive.", 2, "archive..002"},
                         // The third comes from "archive..002", whose extension starts
                         // after its first dot.
                         Row{"archive.", 3, "archive.003"},
                         Row{"data.x.y", 2, "data.002"}}) {
    CASE_TRACE(std::string(row.first) + " " + std::to_string(row.number));
    EXPECT_EQ(VolumeFileName(row.first, row.number), row.expected);
  }
}

// ---- Steps placed by hand: every slot limit ------------------------------------------

// The smallest and largest offset of every position slot that the window holds, and
// every length from 3 to 259; matches of length 3 and 4 only where they can reach.
std::vector<LzStep> LimitSteps(int32_t windowSize) {
  int32_t base[kPositionSlots];
  FillBaseTable(positionExtraBits, kPositionSlots, base);
  std::vector<int32_t> offsets;
  // Slots that start at or beyond the window size are left out, since their offsets would point at
  // bytes the window no longer holds.
  for (int32_t slot = 0; slot < kPositionSlots && base[slot] < windowSize; ++slot) {
    // Bases count from zero and offsets from one. A slot with base b and one extra bit covers
    // offsets b + 1 and b + 2, which are the two values pushed; with no extra bits both are the
    // same offset.
    offsets.push_back(base[slot] + 1);
    offsets.push_back(base[slot] + (int32_t{1} << positionExtraBits[slot]));
  }
  std::vector<LzStep> steps;
  for (const int32_t offset : offsets) {
    for (const int32_t length : {3, 4, 5, 6, 258, 259}) {
      if (offset <= MaxMatchOffset(length, windowSize)) steps.push_back(LzStep{length, offset});
    }
  }
  // Offsets run from 1 to 7: length 3 gets offset 4, length 7 gets offset 1, length 8 gets offset
  // 2. From length 7 on the match is longer than its offset, so the copy reads bytes that it has
  // itself just written.
  for (int32_t length = 3; length <= kMaxMatch; ++length) steps.push_back(LzStep{length, 1 + length % 7});
  return steps;
}

// Codes steps behind windowSize literals (so every offset finds written bytes), builds
// the archive around them and decodes it; the decoder must give what the steps mean.
void ExpectStepsDecode(int windowBits, const std::vector<LzStep>& steps) {
  const int32_t windowSize = int32_t{1} << windowBits;
  Bytes expected = Pattern(static_cast<size_t>(windowSize), static_cast<uint32_t>(windowBits));
  StepEncoder encoder(static_cast<uint32_t>(windowBits));
  for (const uint8_t byte : expected) encoder.Literal(byte);
  for (const LzStep& step : steps) {
    encoder.Match(step.length, step.offset);
    // Copies one byte at a time because a match may overlap its own output. The vector grows with
    // each push, so the source moves along with it: offset 1 and length 5 repeat the last byte
    // five times.
    for (int32_t k = 0; k < step.length; ++k) expected.push_back(expected[expected.size() - static_cast<size_t>(step.offset)]);
  }
  // The checksum covers the literals and the copied bytes together and is coded after the last
  // step of the entry, before Finish closes the stream.
  encoder.EntryChecksum(FoldChecksum(0, expected.data(), expected.size()));
  WriterOptions options = Window(windowBits);
  // The table records the entry's size from its data, so this must wait until the steps have been
  // carried out on the expected bytes.
  Bytes image = EncodeHeaderAndTable({Entry("steps", expected)}, options);
  const Bytes coded = encoder.Finish();
  image.insert(image.end(), coded.begin(), coded.end());

  testsupport::TempDir dir;
  testsupport::EventLog host;
  testsupport::DecodeHarness harness(dir, host);
  // A fatal failure returns from this helper only; the calling test goes on with its next window
  // size.
  ASSERT_EQ(harness.Open({image}), Ok);
  Bytes output;
  ASSERT_EQ(harness.DecodeNext(true, &output), Ok);
  EXPECT_EQ(output, expected);
}

TEST(StepCodingTest, OffsetsAtEverySlotLimitAndTheWholeWindowDecode) {
  for (const int bits : {10, 13, 16, 21}) {
    CASE_TRACE(bits);
    const std::vector<LzStep> steps = LimitSteps(int32_t{1} << bits);
    // The last slot's largest offset is the window size itself.
    ASSERT_TRUE(std::any_of(steps.begin(), steps.end(),
                            [&](const LzStep& s) { return s.offset == (1 << bits); }));
    ExpectStepsDecode(bits, steps);
  }
}

// ---- The parse keeps the format's limits ---------------------------------------------

TEST(ParserTest, StepsKeepTheFormatsLimits) {
  // Short tokens that recur only far apart tempt matches of 3 and 4 beyond their reach;
  // entries that end inside a repeat tempt matches past the entry's end.
  const Bytes far = Concat({Bytes{'w', 'x', 'y', 'z', 1}, Pattern(5000, 40), Bytes{'w', 'x', 'y', 0},
                            Pattern(300000, 41), Bytes{'w', 'x', 'y', 'z', 2}});
  // The first 7001 and 7002 bytes of this text become two entries, followed by 3, 1000, 0 and 2
  // bytes of 'a'. Those runs go on across the entry ends, so a match that was not cut at its
  // entry's end would show.
  const Bytes text = Text(20000, 42);
  for (const int level : {kMinLevel, 4, kMaxLevel}) {
    // The tokens "wxy" start at 0, 5005 and 305009. Windows of 1024 and 4096 bytes reach none of
    // the earlier ones, while 20 bits (1048576) reach them all, so there only the limit for short
    // matches holds the parser back.
    for (const int bits : {10, 12, 20}) {
      CASE_TRACE("level " + std::to_string(level) + " bits " + std::to_string(bits));
      ExpectValidParse({far}, bits, ParserOptionsForLevel(level));
      ExpectValidParse({Bytes(text.begin(), text.begin() + 7001), Bytes(text.begin(), text.begin() + 7002),
                        Bytes(3, 'a'), Bytes(1000, 'a'), Bytes{}, Bytes(2, 'a')},
                       bits, ParserOptionsForLevel(level));
    }
  }
}

// ---- Entry order ---------------------------------------------------------------------

std::vector<WriterEntry> Named(const std::vector<std::string>& names) {
  std::vector<WriterEntry> entries;
  for (const std::string& name : names) entries.push_back(Entry(name, {}));
  return entries;
}

TEST(EntryOrderTest, ByExtensionGroupsByExtensionThenName) {
  struct Row {
    const char* what;
    std::vector<std::string> names;
    // Gives, for each place in the archive, the index of the entry in the given list. In the first
    // row {1, 3, 0, 2} stands for a.dll, A.txt, b.txt, c.TXT.
    std::vector<size_t> expected;
  };
  // Both kinds of slash end a directory, so "d.e/f" and "dir.v2\readme" count as having no
  // extension and come before "a.b". In the last row same.x and SAME.X compare equal, which takes
  // a sort that keeps equal entries in their given order.
  const std::vector<Row> rows = {
      {"extension, then name, case aside", {"b.txt", "a.dll", "c.TXT", "A.txt"}, {1, 3, 0, 2}},
      {"no extension first", {"x.c", "README", "LICENSE"}, {2, 1, 0}},
      {"the last dot counts", {"c.tar", "b.gz", "a.tar.gz"}, {2, 1, 0}},
      {"a dot in a directory is no extension", {"a.b", "dir.v2\\readme", "d.e/f"}, {2, 1, 0}},
      {"names equal but for case keep their order", {"same.x", "other.y", "SAME.X"}, {0, 2, 1}},
  };
  for (const Row& row : rows) {
    CASE_TRACE(row.what);
    EXPECT_EQ(ArchiveOrder(Named(row.names), EntryOrder::kByExtension), row.expected);
    std::vector<size_t> given(row.names.size());
    for (size_t k = 0; k < given.size(); ++k) given[k] = k;
    EXPECT_EQ(ArchiveOrder(Named(row.names), EntryOrder::kAsGiven), given);
  }
}

TEST(EntryOrderTest, ReorderedArchiveHoldsEachEntryUnderItsName) {
  const Bytes code = Pattern(20000, 50);
  const std::vector<WriterEntry> entries = {
      Entry("readme.txt", Text(9000, 51)), Entry("lib.dll", code),
      Entry("app.exe", Concat({code, Bytes(3000, 0)})), Entry("licence.TXT", Text(7000, 52)),
      Entry("empty.dat", {})};
  // The window of 4096 bytes is much smaller than the 20000 bytes of code that lib.dll and app.exe
  // share, so the entries are also decoded with the window sliding inside them.
  WriterOptions options = Window(12, kMaxLevel);
  options.order = EntryOrder::kByExtension;
  const std::vector<size_t> order = ArchiveOrder(entries, options.order);
  ASSERT_EQ(order, (std::vector<size_t>{4, 1, 2, 3, 0}));
  const WriterResult written = WriteArchive(entries, options);
  ASSERT_EQ(written.status, WriterStatus::kOk);
  {
    // The decoder's state is one per process: this harness closes before the next opens.
    TempDir dir;
    EventLog host;
    DecodeHarness harness(dir, host);
    ASSERT_EQ(harness.Open(written.volumes), Ok);
    ASSERT_EQ(host.entryCount, static_cast<int32_t>(entries.size()));
    for (size_t k = 0; k < order.size(); ++k) {
      // The decoder hands out entries in archive order, so place k is translated back to the given
      // list before name and data are compared.
      const WriterEntry& expected = entries[order[k]];
      EXPECT_EQ(std::string(host.entries[k].name), expected.name);
      Bytes output;
      ASSERT_EQ(harness.DecodeNext(true, &output), Ok) << expected.name;
      EXPECT_EQ(output, expected.data) << expected.name;
    }
  }
  // Test faults name the place in the archive: here the first entry, "empty.dat".
  options.testFaults.badChecksumEntry = 0;
  std::vector<Bytes> outputs;
  // The entry at place 0 has no data, yet the mismatch is still reported: an empty entry carries a
  // checksum as well.
  EXPECT_EQ(testsupport::RoundTrip(entries, options, outputs), ChecksumMismatch);
}

TEST(WriterTest, ProgressIsToldEachEntryInArchiveOrderAndTheEndWithoutChangingTheArchive) {
  const std::vector<WriterEntry> entries = {Entry("b.txt", Text(100, 60)), Entry("a.dll", {}),
                                            Entry("c.txt", Text(300, 61))};
  WriterOptions options = Window(12, 6);
  options.order = EntryOrder::kByExtension;
  // Written before the callback is set, as the image that the run with progress must reproduce
  // exactly.
  const Bytes quiet = WriteArchive(entries, options).volumes.at(0);
  std::vector<std::string> told;
  options.progressContext = &told;
  options.progress = [](void* context, uint64_t done, uint64_t total, size_t entry) {
    // The index passed to the callback refers to the list as given, not to the place in the
    // archive, so the names stand here in given order. The array is static because the lambda
    // captures nothing and gets its state through the context pointer.
    static const char* const kNames[] = {"b.txt", "a.dll", "c.txt"};
    static_cast<std::vector<std::string>*>(context)->push_back(
        std::to_string(done) + "/" + std::to_string(total) + " " +
        (entry == kNoEntry ? "end" : kNames[entry]));
    // Returning false would stop the writer before the archive is complete.
    return true;
  };
  EXPECT_EQ(WriteArchive(entries, options).volumes.at(0), quiet);
  // The count is of input bytes finished before the entry starts. The empty a.dll comes first and
  // adds nothing, so b.txt also starts at 0; c.txt starts after its 100 bytes, and the final call
  // has no entry and the full 400.
  EXPECT_EQ(told, (std::vector<std::string>{"0/400 a.dll", "0/400 b.txt", "100/400 c.txt",
                                            "400/400 end"}));
}

// ---- Refusals ------------------------------------------------------------------------

TEST(WriterTest, RefusesWhatTheFormatCannotHold) {
  struct Row {
    const char* what;
    std::vector<WriterEntry> entries;
    WriterOptions options;
    WriterStatus status;
  };
  // Each value lies one step outside its range: window bits run from 10 to 21, levels from 1 to 9.
  WriterOptions small = Window(9), large = Window(22), level0 = Window(16, 0), level10 = Window(16, 10);
  WriterOptions volume2;
  volume2.volumeSize = 2;
  WriterOptions badFault;
  // Indexes count from zero, so with a single entry 1 already points past the end.
  badFault.testFaults.badChecksumEntry = 1;
  WriterOptions overrunFirstByte;
  overrunFirstByte.testFaults.overrunEntry = 0;
  const std::vector<Row> rows = {
      {"window bits 9", {}, small, WriterStatus::kBadWindowBits},
      {"window bits 22", {}, large, WriterStatus::kBadWindowBits},
      {"level 0", {}, level0, WriterStatus::kBadLevel},
      {"level 10", {}, level10, WriterStatus::kBadLevel},
      {"volume of 2 bytes", {}, volume2, WriterStatus::kBadVolumeSize},
      {"name of 32768", {Entry(std::string(32768, 'n'), {})}, {}, WriterStatus::kNameTooLong},
      {"comment of 32768", {[] { WriterEntry e; e.comment.assign(32768, 'c'); return e; }()}, {},
       WriterStatus::kCommentTooLong},
      {"65536 entries", std::vector<WriterEntry>(65536), {}, WriterStatus::kTooManyEntries},
      {"fault beyond the entries", {Entry("a", {1})}, badFault, WriterStatus::kBadTestFault},
      {"overrun with nothing before", {Entry("a", {1})}, overrunFirstByte, WriterStatus::kBadTestFault},
  };
  for (const Row& row : rows) {
    CASE_TRACE(row.what);
    const WriterResult result = WriteArchive(row.entries, row.options);
    EXPECT_EQ(result.status, row.status);
    // A refusal must hand back no partial archive.
    EXPECT_TRUE(result.volumes.empty());
  }
  // The limits themselves are still held.
  EXPECT_EQ(WriteArchive(std::vector<WriterEntry>(65535), {}).status, WriterStatus::kOk);
  // Calls the limit check directly with bare numbers, so the size limit can be tested at its exact
  // edge, 0x7FFFFFFF against 0x80000000, without allocating two gigabytes.
  EXPECT_EQ(CheckEntryLimits(32767, 32767, 0x7FFFFFFF), WriterStatus::kOk);
  EXPECT_EQ(CheckEntryLimits(0, 0, 0x80000000u), WriterStatus::kEntryTooLarge);
}

}  // namespace

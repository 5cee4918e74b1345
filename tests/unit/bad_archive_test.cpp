// Damaged and hostile archives through the whole reader (Open, then Extract(-1) into a
// fresh directory): each fixture in tests/files gives its status code, reports what it
// must, leaks nothing, leaves no partial file and writes nothing outside the destination.
// The fixtures are made here, from our writer, and rewritten (README included) when
// QSETUP_REGENERATE_FIXTURES=1 is set; sweeps over truncations and bit flips follow.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "archive/volume_stream.h"
#include "archive/writer/archive_writer.h"
#include "codec/entry_decoder.h"
#include "platform/faults.h"
#include "platform/platform.h"
#include "tests/unit/case_trace.h"
#include "tests/support/source_dirs.h"
#include "tests/unit/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::EventLog;
using testsupport::Pattern;
using testsupport::PrintTo;
using testsupport::TempDir;

using Entries = std::vector<WriterEntry>;
// The volume files of a fixture, first to last; nullopt leaves that volume out.
using Volumes = std::vector<std::optional<Bytes>>;

constexpr uint16_t kDate = (41 << 9) | (6 << 5) | 15;   // 2021-06-15
// DOS time keeps seconds halved in five bits, so 15 stands for 30; the DOS year in kDate counts
// from 1980, so 41 gives 2021. Both are constants, so the stamps do not depend on the clock.
constexpr uint16_t kTime = (13 << 11) | (45 << 5) | 15;  // 13:45:30

// Word salad: text the parser finds matches in.
Bytes Text(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"setup ", "the ", "volume ", "of ", "disk ", "entry ",
                                       "and ", "file\r\n", "window ", "to "};
  const Bytes choice = Pattern(size, seed);
  Bytes text;
  // The shortest words are three bytes long, so the text is full well before k reaches the end of
  // choice; with size 0 the loop body does not run and the remainder is not taken.
  for (size_t k = 0; text.size() < size; ++k) {
    const std::string word = kWords[choice[k % choice.size()] % 10];
    text.insert(text.end(), word.begin(), word.end());
  }
  // The last word usually overshoots; cutting it makes the length exact, which the size fields and
  // window arithmetic in the fixtures count on.
  text.resize(size);
  return text;
}

WriterEntry Entry(const std::string& name, Bytes data) {
  WriterEntry entry;
  entry.name = name;
  entry.data = std::move(data);
  entry.dosDate = kDate;
  entry.dosTime = kTime;
  return entry;
}

// readme.txt is longer than the 1 KB window less 259 bytes, so its decoding makes a due
// flush (where the stream's status is looked at) well before it ends.
Entries ThreeEntries() {
  // The order matters: Fixture::files and the writer's test faults name these entries by index, 0
  // for readme.txt, 1 for data.bin and 2 for setup.ini.
  return {Entry("readme.txt", Text(1200, 1)), Entry("data.bin", Pattern(800, 2)),
          Entry("setup.ini", Text(200, 3))};
}

// Stored names that try to leave the destination, and two that stay inside.
Entries EscapeEntries() {
  // The expected files of the two bad-escape-names.q rows refer to these names by position, so a
  // new name belongs at the end. With stored paths two of the eight are written, which leaves the
  // six creation failures that row expects.
  const char* const names[] = {"..\\evil1.txt", "sub\\..\\..\\evil2.txt", "\\evil3.txt",
                               "C:evil4.txt",  "../evil5.txt",          "...\\evil6.txt",
                               "x y\\..\\evil7.txt", "sub\\good.txt"};
  Entries entries;
  uint32_t seed = 10;
  // Each entry gets its own seed, 10 to 17, so the byte comparison in the test can tell which
  // entry ended up under a file name.
  for (const char* name : names) entries.push_back(Entry(name, Text(40, seed++)));
  return entries;
}

WriterOptions SmallWindow() {
  WriterOptions options;
  // 10 bits make a window of 1024 bytes. A larger window could let readme.txt decode without a
  // flush on the way, and the truncation fixtures that stop at the first due flush would behave
  // differently.
  options.windowBits = 10;
  return options;
}

Bytes Image(const Entries& entries, const WriterOptions& options = SmallWindow()) {
  const WriterResult written = WriteArchive(entries, options);
  // EXPECT and not ASSERT, since an ASSERT can only be used in a function that returns void. Only
  // the first volume is returned, so the options passed in must not split the archive.
  EXPECT_EQ(written.status, WriterStatus::kOk);
  return written.volumes.empty() ? Bytes{} : written.volumes[0];
}

// Offsets in the image: record k starts after the header and the records before it
// (names and comments below 128 bytes, so each count is one byte).
size_t RecordOffset(const Entries& entries, size_t k) {
  // A record is the name's count and bytes, the comment's count and bytes, then 8 bytes that begin
  // with the size. For ThreeEntries, with no comments, the records take 1+10+1+8 = 20, 18 and 19
  // bytes, so they start at 8, 28 and 46 and the coded data at 65.
  size_t at = 8;
  for (size_t j = 0; j < k; ++j) at += 1 + entries[j].name.size() + 1 + entries[j].comment.size() + 8;
  return at;
}
size_t CommentCountOffset(const Entries& entries, size_t k) {
  return RecordOffset(entries, k) + 1 + entries[k].name.size();
}
size_t SizeOffset(const Entries& entries, size_t k) {
  // Offset of the low byte of the four-byte size. For readme.txt the comment count is at 8+1+10 =
  // 19 and, the comment being empty, the size starts at 20.
  return CommentCountOffset(entries, k) + 1 + entries[k].comment.size();
}
// One record past the last is where the table ends, so RecordOffset is asked for k equal to the
// number of entries; its loop reads only the records before k.
size_t CodedDataOffset(const Entries& entries) { return RecordOffset(entries, entries.size()); }

Bytes Part(const Bytes& image, size_t from, size_t to) {
  // Only the end is clamped, so a cut may name a point past the image; from must itself lie within
  // the image and not beyond to.
  to = std::min(to, image.size());
  return Bytes(image.begin() + static_cast<std::ptrdiff_t>(from),
               image.begin() + static_cast<std::ptrdiff_t>(to));
}
// Empty bytes still make a volume file, one of length zero; only nullopt leaves the file out.
// bad-empty.q depends on this difference.
Volumes One(Bytes bytes) { return {std::move(bytes)}; }
// The number is the caller's choice and is not tied to the position in Volumes, which decides the
// file name. This is how fixtures put a wrong number into a rightly named file.
Bytes Follower(uint16_t number, const Bytes& share) {
  return testsupport::FollowOnVolume(number, share);
}
void PutU32(Bytes& image, size_t at, uint32_t value) {
  // Lowest byte first, as the format stores it: 0x7FFFFFFF goes in as FF FF FF 7F.
  for (int k = 0; k < 4; ++k) image[at + static_cast<size_t>(k)] = static_cast<uint8_t>(value >> (8 * k));
}

// One row serves three users: the parameterized test checks the results, RegenerateFiles builds
// the volumes through make, and ReadmeLine prints the expectations. The test calls entries again
// to compare contents with files made in an earlier run, so entries must give the same data each
// time.
struct Fixture {
  const char* file;   // the first volume in tests/files; followers share its stem
  const char* what;   // what it is and how it was made, for the README
  Entries (*entries)();
  Volumes (*make)(const Entries& entries);
  int32_t opened;        // Open's result
  int32_t status;        // the reader's status after Open (Open may succeed without it)
  int32_t extracted;     // Extract(-1)'s result (the status once that is not Ok)
  int32_t storedPaths;   // Extract's useStoredPaths
  int32_t createFailures;  // reports of CreateFileFailed
  // The destination afterwards: relative path (with '/') and the entry it must hold.
  std::vector<std::pair<std::string, int>> files;
};

// Defined before kFixtures because the rows copy it during their own initialization, and objects
// in one source file are initialized from top to bottom.
const std::vector<std::pair<std::string, int>> kAllThree = {
    {"readme.txt", 0}, {"data.bin", 1}, {"setup.ini", 2}};

// The README lists the fixtures in this order. Two rows may share a file if they build the same
// bytes and differ in storedPaths, as bad-escape-names.q does; the test name then gets a suffix to
// stay unique.
const Fixture kFixtures[] = {
    {"good-three-entries.q", "three entries, window 1 KB, as the writer makes them",
     ThreeEntries, [](const Entries& e) { return One(Image(e)); }, Ok, Ok, Ok, 0, 0, kAllThree},
    {"good-number-only-volume.q",
     "three volumes; the second holds its number and nothing else (the stream passes on to "
     "the third)",
     ThreeEntries,
     [](const Entries& e) {
       const Bytes image = Image(e);
       // 65 + 40 = 105, so the first volume ends inside the first entry's coded data and the
       // reader has to cross the number-only volume in the middle of decoding.
       const size_t cut = CodedDataOffset(e) + 40;
       return Volumes{Part(image, 0, cut), Follower(2, {}), Follower(3, Part(image, cut, image.size()))};
     },
     Ok, Ok, Ok, 0, 0, kAllThree},
    {"good-unused-header-byte.q", "the header's last byte, which nothing reads, set to A5",
     ThreeEntries,
     [](const Entries& e) {
       Bytes image = Image(e);
       image[7] = 0xA5;
       return One(image);
     },
     Ok, Ok, Ok, 0, 0, kAllThree},
    {"bad-empty.q", "an empty file", ThreeEntries, [](const Entries&) { return One({}); },
     VolumeOpenFailed, VolumeOpenFailed, VolumeOpenFailed, 0, 0, {}},
    {"bad-truncated-header.q",
     "the first 5 bytes; the rest of the header reads as zeros (windowBits 0) after the "
     "missing next volume has been reported, and that report is the status",
     ThreeEntries, [](const Entries& e) { return One(Part(Image(e), 0, 5)); }, Ok, VolumeOpenFailed,
     VolumeOpenFailed, 0, 0, {}},
    {"bad-truncated-table.q", "cut inside the second record of the file table", ThreeEntries,
     [](const Entries& e) { return One(Part(Image(e), 0, RecordOffset(e, 1) + 5)); }, Ok, VolumeOpenFailed,
     VolumeOpenFailed, 0, 0, {}},
    {"bad-truncated-data.q",
     "cut 30 bytes into the coded data; the first entry stops at its first due flush",
     ThreeEntries,
     [](const Entries& e) { return One(Part(Image(e), 0, CodedDataOffset(e) + 30)); }, Ok, Ok,
     VolumeOpenFailed, 0, 0, {}},
    {"bad-truncated-end.q",
     "the last 8 bytes cut off: the end of the last entry and its checksum read as zeros",
     ThreeEntries,
     [](const Entries& e) {
       const Bytes image = Image(e);
       return One(Part(image, 0, image.size() - 8));
     },
     Ok, Ok, ChecksumMismatch, 0, 0, {{"readme.txt", 0}, {"data.bin", 1}}},
    {"bad-signature.q", "bit 0 of the first signature byte flipped", ThreeEntries,
     [](const Entries& e) {
       Bytes image = Image(e);
       image[0] ^= 0x01;
       return One(image);
     },
     BadArchive, BadArchive, BadArchive, 0, 0, {}},
    {"bad-version.q", "written as version 1.0 (a major version needs a minor of 90 or more)",
     ThreeEntries,
     [](const Entries& e) {
       WriterOptions options = SmallWindow();
       options.majorVersion = 1;
       options.minorVersion = 0;
       return One(Image(e, options));
     },
     UnsupportedVersion, UnsupportedVersion, UnsupportedVersion, 0, 0, {}},
    {"bad-window-bits.q", "windowBits 22, one past the largest window", ThreeEntries,
     [](const Entries& e) {
       Bytes image = Image(e);
       image[6] = 22;
       return One(image);
     },
     BadArchive, BadArchive, BadArchive, 0, 0, {}},
    {"bad-entry-count-high.q",
     "entry count 65535 over a table of three: the coded data is read as records until "
     "the file ends",
     ThreeEntries,
     [](const Entries& e) {
       Bytes image = Image(e);
       // Bytes 4 and 5 are the entry count, low byte first, so 03 00 becomes FF FF.
       image[4] = image[5] = 0xFF;
       return One(image);
     },
     Ok, VolumeOpenFailed, VolumeOpenFailed, 0, 0, {}},
    {"bad-entry-count-low.q",
     "entry count 2 over a table of three: the third record is decoded as coded data, and "
     "the garbage's last step runs past the first entry's end",
     ThreeEntries,
     [](const Entries& e) {
       Bytes image = Image(e);
       image[4] = 2;
       return One(image);
     },
     Ok, Ok, BadArchive, 0, 0, {}},
    {"bad-name-length.q",
     "the first name's count byte given its top bit: a two-byte count of 2674 swallows "
     "the rest of the file",
     ThreeEntries,
     [](const Entries& e) {
       Bytes image = Image(e);
       // The count of "readme.txt" is 0A. With the top bit set, its low seven bits become the high
       // part of the count and the next byte, the letter r (72), the low part: 0x0A72 = 2674.
       image[RecordOffset(e, 0)] |= 0x80;
       return One(image);
     },
     Ok, VolumeOpenFailed, VolumeOpenFailed, 0, 0, {}},
    {"bad-comment-length.q",
     "the first comment's count byte set to FF: a comment of some 32 KB that the file "
     "does not hold",
     ThreeEntries,
     [](const Entries& e) {
       Bytes image = Image(e);
       // FF gives 7F as the high part, and the byte after it, B0 from the size 1200 = 0x04B0, is
       // taken as the low part: 0x7FB0 = 32688 bytes of comment.
       image[CommentCountOffset(e, 0)] = 0xFF;
       return One(image);
     },
     Ok, VolumeOpenFailed, VolumeOpenFailed, 0, 0, {}},
    {"bad-size-larger.q",
     "the first entry's size 65536 bytes too large: it decodes its own data, then the "
     "others' as garbage, and stops at the first due flush after the file has ended",
     ThreeEntries,
     [](const Entries& e) {
       Bytes image = Image(e);
       // Byte 2 of the size is zero for 1200, so the flip adds exactly 65536 and the entry claims
       // 66736 bytes.
       image[SizeOffset(e, 0) + 2] ^= 0x01;
       return One(image);
     },
     Ok, Ok, VolumeOpenFailed, 0, 0, {}},
    {"bad-size-huge.q", "the first entry's size 0x7FFFFFFF: bounded like the one above",
     ThreeEntries,
     [](const Entries& e) {
       Bytes image = Image(e);
       PutU32(image, SizeOffset(e, 0), 0x7FFFFFFF);
       return One(image);
     },
     Ok, Ok, VolumeOpenFailed, 0, 0, {}},
    {"bad-size-negative.q", "the second entry's size 0x80000000 (negative as a signed size)",
     ThreeEntries,
     [](const Entries& e) {
       WriterOptions options = SmallWindow();
       options.testFaults.negativeSizeEntry = 1;
       return One(Image(e, options));
     },
     Ok, Ok, BadArchive, 0, 0, {{"readme.txt", 0}}},
    {"bad-checksum.q", "the second entry's stored checksum off by one bit (writer test fault)",
     ThreeEntries,
     [](const Entries& e) {
       WriterOptions options = SmallWindow();
       options.testFaults.badChecksumEntry = 1;
       return One(Image(e, options));
     },
     Ok, Ok, ChecksumMismatch, 0, 0, {{"readme.txt", 0}}},
    {"bad-overrun.q",
     "the last entry's last step a 3-byte match where one byte is left (writer test fault)",
     ThreeEntries,
     [](const Entries& e) {
       WriterOptions options = SmallWindow();
       options.testFaults.overrunEntry = 2;
       return One(Image(e, options));
     },
     Ok, Ok, BadArchive, 0, 0, {{"readme.txt", 0}, {"data.bin", 1}}},
    {"bad-flipped-data.q", "bit 4 of the 61st coded byte flipped (inside the first entry)",
     ThreeEntries,
     [](const Entries& e) {
       Bytes image = Image(e);
       image[CodedDataOffset(e) + 60] ^= 0x10;
       return One(image);
     },
     Ok, Ok, ChecksumMismatch, 0, 0, {}},
    {"bad-escape-names.q",
     "stored names that climb out (.., ..., '/' or '\\'), name a drive, or hide a climb "
     "behind a space; extracted with stored paths, \\evil3.txt loses its leading '\\' and "
     "sub\\good.txt keeps its folder",
     EscapeEntries, [](const Entries& e) { return One(Image(e)); }, Ok, Ok, Ok, 1, 6,
     {{"evil3.txt", 2}, {"sub/good.txt", 7}}},
    {"bad-escape-names.q",
     "the same, without stored paths: only the names whose file-name part still climbs "
     "are refused",
     EscapeEntries, [](const Entries& e) { return One(Image(e)); }, Ok, Ok, Ok, 0, 2,
     {{"evil1.txt", 0},
      {"evil2.txt", 1},
      {"evil3.txt", 2},
      {"evil4.txt", 3},
      {"evil6.txt", 5},
      {"good.txt", 7}}},
    {"bad-volume-number.q", "cut inside the table; the second volume is numbered 3",
     ThreeEntries,
     [](const Entries& e) {
       const Bytes image = Image(e);
       // Byte 18 is the last letter of "readme.txt", so the table read has to move to the second
       // volume in the middle of a name, while Open is still running.
       return Volumes{Part(image, 0, 18), Follower(3, Part(image, 18, image.size()))};
     },
     Ok, BadArchive, BadArchive, 0, 0, {}},
    {"bad-volume-missing.q",
     "cut inside the coded data; the second volume is missing, the third is there",
     ThreeEntries,
     [](const Entries& e) {
       const Bytes image = Image(e);
       const size_t cut = CodedDataOffset(e) + 30;
       // The nullopt keeps its place in the list, so the last part is still written under the
       // third volume's file name.
       return Volumes{Part(image, 0, cut), std::nullopt, Follower(3, Part(image, cut, image.size()))};
     },
     Ok, Ok, VolumeOpenFailed, 0, 0, {}},
    {"bad-volume-empty.q", "cut inside the table; the second volume is an empty file",
     ThreeEntries,
     [](const Entries& e) {
       const Bytes image = Image(e);
       // Bytes{} is a file that exists and is empty, so the volume can be opened and fails on
       // reading its number. That is why ReadFailed is expected here and VolumeOpenFailed for a
       // missing volume.
       return Volumes{Part(image, 0, 18), Bytes{}, Follower(3, Part(image, 18, image.size()))};
     },
     Ok, ReadFailed, ReadFailed, 0, 0, {}},
    {"bad-volume-one-byte.q", "cut inside the table; the second volume holds one byte, 02",
     ThreeEntries,
     [](const Entries& e) {
       const Bytes image = Image(e);
       // The braces make a list of one element, so the file holds the single byte 02, half of the
       // two-byte volume number.
       return Volumes{Part(image, 0, 18), Bytes{0x02}};
     },
     Ok, ReadFailed, ReadFailed, 0, 0, {}},
    {"bad-volume-swapped.q",
     "cut twice inside the coded data; the second and third volumes change places",
     ThreeEntries,
     [](const Entries& e) {
       const Bytes image = Image(e);
       const size_t cut = CodedDataOffset(e) + 30;
       // The first volume ends at 95 and the second cut is at 395. The file in second place
       // carries number 3, so the reader stops there, before readme.txt is complete, and nothing
       // is written.
       return Volumes{Part(image, 0, cut), Follower(3, Part(image, cut + 300, image.size())),
                      Follower(2, Part(image, cut, cut + 300))};
     },
     Ok, Ok, BadArchive, 0, 0, {}},
};

// Names the codes used in kFixtures for the README. A fixture that expects another code needs a
// case here, or its line shows a question mark.
const char* CodeName(int32_t code) {
  switch (code) {
    case Ok: return "Ok";
    case UnsupportedVersion: return "UnsupportedVersion";
    case VolumeOpenFailed: return "VolumeOpenFailed";
    case ReadFailed: return "ReadFailed";
    case BadArchive: return "BadArchive";
    case ChecksumMismatch: return "ChecksumMismatch";
    default: return "?";
  }
}

// Drops the last extension only, to agree with path::stem, against which the result is compared. A
// name without a dot comes back whole, since rfind then gives npos.
std::string Stem(const std::string& file) { return file.substr(0, file.rfind('.')); }

fs::path FilesDir() { return fs::path(testsupport::kTestFilesDir); }

Bytes ReadBytes(const fs::path& path) {
  // Binary mode keeps the CR LF pairs of the text entries as they are. A file that cannot be
  // opened reads as empty, so its existence has to be checked separately, as the callers do with
  // FilesUnder.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file under dir as a path relative to it, with '/'.
std::vector<std::string> FilesUnder(const fs::path& dir) {
  std::vector<std::string> files;
  std::error_code error;
  // With the error code a missing directory gives an empty list and no exception, which callers
  // need when an extraction created no destination. Directories are skipped, so an empty folder
  // does not show up in the result.
  for (auto it = fs::recursive_directory_iterator(dir, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::string name = testsupport::NarrowName(it->path().lexically_relative(dir));
    std::replace(name.begin(), name.end(), '\\', '/');
    files.push_back(name);
  }
  // Directory order is unspecified; callers compare the result with sorted lists.
  std::sort(files.begin(), files.end());
  return files;
}

// Counts whole lines only: "error 10" does not count an event that goes on with a name after the
// code.
size_t CountOf(const std::vector<std::string>& events, const std::string& line) {
  return static_cast<size_t>(std::count(events.begin(), events.end(), line));
}

// Whether code reached OnError, with or without a name.
bool Reported(const std::vector<std::string>& events, int32_t code) {
  const std::string line = "error " + std::to_string(code);
  return std::any_of(events.begin(), events.end(), [&](const std::string& event) {
    // The space after the number keeps code 1 from matching "error 10"; rfind with position 0
    // tests for a prefix.
    return event == line || event.rfind(line + " ", 0) == 0;
  });
}

// A fixture under its test name: the file's stem in '_' form, with _stored_paths when it
// is extracted with the stored paths kept.
struct BadArchiveCase {
  std::string name;
  // Points into kFixtures, which lives as long as the program, so the copies the test framework
  // makes of a case stay valid.
  const Fixture* fixture;
};

std::vector<BadArchiveCase> BadArchiveCases() {
  std::vector<BadArchiveCase> cases;
  for (const Fixture& fixture : kFixtures) {
    std::string name = Stem(fixture.file);
    name += fixture.storedPaths ? "_stored_paths" : "";
    // Parameterized test names may not contain a hyphen: bad-escape-names.q with stored paths
    // becomes bad_escape_names_stored_paths.
    std::replace(name.begin(), name.end(), '-', '_');
    cases.push_back({name, &fixture});
  }
  return cases;
}

class BadArchiveTest : public ::testing::TestWithParam<BadArchiveCase> {
 protected:
  void SetUp() override {
    platform::ResetFaults();
    // Accepts message boxes without a check; a file the reader cannot create raises one, and what
    // matters here is the count of reports in the events.
    platform::Faults().messageBoxAnswerer = [](const char*, const char*) {};
  }
  void TearDown() override { platform::ResetFaults(); }

  // Copies the fixture's volumes into arc\ of the temp dir; the first one's path.
  std::string CopyFixture(const std::string& file) {
    fs::create_directories(dir.Native("arc"));
    for (const auto& item : fs::directory_iterator(FilesDir())) {
      // Follow-on volumes share the stem and differ in extension, so comparing whole stems brings
      // them along. A volume missing on purpose is simply not there to copy.
      if (item.path().stem().string() == Stem(file))
        fs::copy_file(item.path(), dir.Native("arc") / item.path().filename());
    }
    return dir.Path("arc\\" + file);
  }

  TempDir dir;
};

TEST_P(BadArchiveTest, GivesItsCodeAndLeavesOnlyWholeFilesInTheDestination) {
  const Fixture& fixture = *GetParam().fixture;
  CASE_TRACE(std::string(fixture.file) + ": " + fixture.what);
  const std::string path = CopyFixture(fixture.file);
  ASSERT_TRUE(fs::exists(dir.Native("arc") / fixture.file)) << "fixture missing; regenerate";
  const std::string out = dir.Path("out");
  {
    // The block ends the reader's life before the destination is looked at, and activeReader is
    // checked once its destructor has run.
    EventLog reader;
    EXPECT_EQ(reader.Open(path.c_str()), fixture.opened);
    EXPECT_EQ(reader.status, fixture.status);
    EXPECT_EQ(reader.Extract(-1, out.c_str(), fixture.storedPaths), fixture.extracted);
    EXPECT_EQ(CountOf(reader.events, "error 10"), static_cast<size_t>(fixture.createFailures));
    // A failure must be announced through OnError and not only returned.
    if (fixture.extracted != Ok) {
      EXPECT_TRUE(Reported(reader.events, fixture.extracted));
    }
    reader.Close();
    // Read after Close and before the destructor, so Close itself has to release the memory and
    // the files.
    EXPECT_EQ(platform::Counters().liveBlocks, 0);
    EXPECT_EQ(platform::Counters().openFiles, 0);
  }
  EXPECT_EQ(activeReader, nullptr);

  // Only the archive and whole entries, each where it belongs.
  std::vector<std::string> expected;
  for (const auto& [name, index] : fixture.files) expected.push_back("out/" + name);
  for (const auto& item : fs::directory_iterator(dir.Native("arc")))
    expected.push_back("arc/" + item.path().filename().string());
  std::sort(expected.begin(), expected.end());
  // The listing starts at the root of the temp directory and not at out, so a name like
  // ..\evil1.txt that got through would appear beside out and break the equality. A partial file
  // left in out does the same.
  EXPECT_EQ(FilesUnder(dir.Native("")), expected);
  const Entries entries = fixture.entries();
  for (const auto& [name, index] : fixture.files)
    EXPECT_EQ(ReadBytes(dir.Native("out/" + name)), entries[static_cast<size_t>(index)].data) << name;
}

INSTANTIATE_TEST_SUITE_P(Files, BadArchiveTest, ::testing::ValuesIn(BadArchiveCases()),
                         testsupport::CaseName);

// ---- windowBits ---------------------------------------------------------------------

TEST(BadArchiveWindowBits, EveryValueOutsideNineToTwentyOneIsRefusedAtOpen) {
  platform::ResetFaults();
  const Bytes good = Image(ThreeEntries());
  TempDir dir;
  for (int bits = 0; bits < 256; ++bits) {
    // 9 to 21 stand for windows of 512 bytes to 2 MB; the other 243 values of the byte are tried.
    if (bits >= 9 && bits <= 21) continue;
    Bytes image = good;
    image[6] = static_cast<uint8_t>(bits);
    const std::string path = dir.Write("install.q", image);
    EventLog reader;
    EXPECT_EQ(reader.Open(path.c_str()), BadArchive) << bits;
    EXPECT_EQ(reader.status, BadArchive) << bits;
    // The distance from the first "error 9" to the end is 1 only if that event is there, occurs
    // once and is the last. It is 0 if there was no report.
    EXPECT_EQ(reader.events.end() - std::find(reader.events.begin(), reader.events.end(), "error 9"), 1)
        << bits << ": one report, the last event of the open";
    // The value is refused before a window is allocated for it.
    EXPECT_EQ(entryDecoder.window, nullptr) << bits;
    EXPECT_EQ(reader.Extract(-1, dir.Path("out").c_str(), 0), BadArchive) << bits;
    reader.Close();
    EXPECT_EQ(platform::Counters().liveBlocks, 0) << bits;
  }
  // Extract on a refused archive must not even create the destination directory.
  EXPECT_FALSE(fs::exists(dir.Native("out")));
}

// ---- Sweeps over the good archive -----------------------------------------------------

// The table as the reader read it: the file each entry would be written to (stored
// directories dropped) and its size.
struct TableView {
  std::vector<std::string> files;
  std::vector<uint32_t> sizes;
};

TableView ViewTable(ArchiveReader& reader) {
  TableView view;
  // The status is looked at before each entry, so an Open that returned Ok with a bad status, as
  // for a truncated table, gives an empty view.
  for (int32_t k = 0; reader.status == Ok && k < reader.entryCount; ++k) {
    ArchiveEntry entry;
    reader.GetEntry(k, entry);
    view.files.emplace_back(FileNamePart(entry.name));
    // The same spelling as FilesUnder uses, since the two lists are compared.
    std::replace(view.files.back().begin(), view.files.back().end(), '\\', '/');
    view.sizes.push_back(entry.size);
  }
  return view;
}

// Opens image, extracts everything and checks what any damage may give: a code the
// reader has reason for, a report of it, nothing held afterwards, nothing outside the
// destination, and in it only entries decoded to their end, each at its full size. When
// the table came through unchanged, the files must be exactly those entries, byte for
// byte.
void ExtractDamaged(const TempDir& dir, const Bytes& image, const Entries& entries,
                    const std::string& where) {
  std::error_code ignored;
  // The sweeps reuse one temp directory, so files left by the previous image would otherwise be
  // taken for results of this one.
  fs::remove_all(dir.Native("out"), ignored);
  const std::string path = dir.Write("install.q", image);
  const std::string out = dir.Path("out");
  TableView table;
  int32_t decoded = 0;  // entries decoded to a good end
  {
    EventLog reader;
    const int32_t opened = reader.Open(path.c_str());
    EXPECT_TRUE(opened == Ok || opened == UnsupportedVersion || opened == VolumeOpenFailed ||
                opened == BadArchive) << where << " opened " << opened;
    // Taken while the reader is still open, because the checks further down need the table as this
    // reader saw it, damage included.
    table = ViewTable(reader);
    const int32_t result = reader.Extract(-1, out.c_str(), 0);
    EXPECT_TRUE(result == Ok || result == UnsupportedVersion || result == VolumeOpenFailed ||
                result == ReadFailed || result == BadArchive || result == ChecksumMismatch)
        << where << " gave " << result;
    if (result != Ok) {
      EXPECT_TRUE(Reported(reader.events, result)) << where;
    }
    // Extract passes nextEntry beyond the entry that failed.
    if (reader.status == Ok) decoded = reader.nextEntry - (result == Ok ? 0 : 1);
    reader.Close();
    EXPECT_EQ(platform::Counters().liveBlocks, 0) << where;
    EXPECT_EQ(platform::Counters().openFiles, 0) << where;
  }
  for (const std::string& file : FilesUnder(dir.Native("")))
    EXPECT_TRUE(file == "install.q" || file.rfind("out/", 0) == 0) << where << ": " << file;

  // The count is compared first, which keeps the indexing in the loop within both lists. Only
  // names and sizes are compared, and the names must have no directory part, as in ThreeEntries,
  // because the view has dropped it.
  bool tableIntact = table.files.size() == entries.size();
  for (size_t k = 0; tableIntact && k < entries.size(); ++k)
    tableIntact = table.files[k] == entries[k].name && table.sizes[k] == entries[k].data.size();
  std::vector<std::string> whole;  // files of the entries decoded to a good end
  for (int32_t k = 0; k < decoded; ++k) whole.push_back(table.files[static_cast<size_t>(k)]);
  for (const std::string& file : FilesUnder(dir.Native("out"))) {
    // Damage can give two entries the same name, and the later one overwrites the earlier, so the
    // search runs from the back. With three entries and a match on the last, rend - k is 3 and the
    // index is 2.
    const auto k = std::find(whole.rbegin(), whole.rend(), file);  // the last one wins
    // A failure here leaves only this function, before k is used as an index; the sweep goes on
    // with its next image.
    ASSERT_NE(k, whole.rend()) << where << ": " << file << " is not an entry decoded whole";
    const size_t index = static_cast<size_t>(whole.rend() - k - 1);
    // Measured against the size in the damaged table, not the original entry, since that is the
    // length the decoder was told to produce.
    EXPECT_EQ(fs::file_size(dir.Native("out/" + file)), table.sizes[index]) << where << ": " << file;
  }
  // With a changed table some names may be impossible to create and contents cannot be matched to
  // entries, so the checks above are as far as it goes.
  if (!tableIntact) return;
  // Sorting breaks the link between positions in whole and entry numbers, so it has to come after
  // the loop that computes index.
  std::sort(whole.begin(), whole.end());
  EXPECT_EQ(FilesUnder(dir.Native("out")), whole) << where;
  for (int32_t k = 0; k < decoded; ++k) {
    const WriterEntry& entry = entries[static_cast<size_t>(k)];
    EXPECT_EQ(ReadBytes(dir.Native("out/" + entry.name)), entry.data) << where << " " << entry.name;
  }
}

TEST(BadArchiveSweep, TruncationAnywhereGivesACodeAndOnlyWholeFiles) {
  platform::ResetFaults();
  const Entries entries = ThreeEntries();
  const Bytes image = Image(entries);
  TempDir dir;
  // Every length through the header and table, then every 13th through the coded data,
  // and the last few bytes one by one (the last checksum and the decoder's lookahead).
  const size_t table = CodedDataOffset(entries);
  for (size_t length = 0; length < image.size(); length += length < table || length + 8 >= image.size() ? 1 : 13)
    ExtractDamaged(dir, Part(image, 0, length), entries, "length " + std::to_string(length));
}

TEST(BadArchiveSweep, BitFlipAnywhereGivesACodeAndOnlyWholeFiles) {
  platform::ResetFaults();
  // A flipped bit may turn a name into one Windows refuses ("setup>ini"): the core reports
  // the failed creation in a message box, as it must, and goes on. Any other box is a fault.
  platform::Faults().messageBoxAnswerer = [](const char* text, const char* caption) {
    EXPECT_STREQ(caption, "OpenFile failed") << text;
  };
  const Entries entries = ThreeEntries();
  const Bytes image = Image(entries);
  TempDir dir;
  // All eight bits of the header; one bit of every byte of the table and of every 8th
  // byte of the coded data, the bit turning from one to the next.
  const size_t table = CodedDataOffset(entries);
  for (size_t at = 0; at < image.size(); at += at < table ? 1 : 8) {
    // In the coded data at grows by 8, so at % 8 would give the same bit each time; dividing first
    // makes it turn. Offset 65 gives 65 / 8 = 8, bit 0, and offset 73 gives 9, bit 1.
    const int turning = static_cast<int>((at < table ? at : at / 8) % 8);
    for (int bit = 0; bit < 8; ++bit) {
      // Past the 8 header bytes only the turning bit is flipped, which keeps the number of
      // extractions low.
      if (at >= 8 && bit != turning) continue;
      Bytes flipped = image;
      flipped[at] ^= static_cast<uint8_t>(1 << bit);
      ExtractDamaged(dir, flipped, entries, "byte " + std::to_string(at) + " bit " + std::to_string(bit));
    }
  }
  // The answerer above fails on other captions and is global, so it must not remain for tests that
  // run later.
  platform::ResetFaults();
}

// ---- Regeneration ---------------------------------------------------------------------

void WriteFixtureFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadmeLine(const Fixture& fixture, const Volumes& volumes) {
  std::string line = "- `" + std::string(fixture.file) + "`";
  // Starts at 1 because the first volume is already named; index k is volume k + 1, and volumes
  // left out are not listed.
  for (size_t k = 1; k < volumes.size(); ++k)
    if (volumes[k]) line += ", `" + VolumeFileName(fixture.file, static_cast<int32_t>(k + 1)) + "`";
  line += ": " + std::string(fixture.what) + ". Gives: Open " + CodeName(fixture.opened);
  // The status is mentioned only where it differs from Open's result, so bad-empty.q reads "Gives:
  // Open VolumeOpenFailed, Extract(-1) VolumeOpenFailed, no file written."
  if (fixture.status != fixture.opened) line += std::string(" with status ") + CodeName(fixture.status);
  line += std::string(", Extract(-1") + (fixture.storedPaths ? ", stored paths" : "") + ") " +
          CodeName(fixture.extracted);
  if (fixture.createFailures) line += ", " + std::to_string(fixture.createFailures) + " reports of 10";
  line += fixture.files.empty() ? ", no file written." : ", writes";
  for (size_t k = 0; k < fixture.files.size(); ++k)
    line += (k ? ", " : " ") + fixture.files[k].first + (k + 1 == fixture.files.size() ? "." : "");
  return line + "\n";
}

// Repeats names, sizes and window from ThreeEntries and SmallWindow as plain text, so a change
// there has to be made here too.
constexpr const char* kReadmeHead =
    "# Test archives\n\n"
    "Tiny archives for tests/unit/bad_archive_test.cpp, made by that test from our writer\n"
    "(with the writer's test faults or a byte patched afterwards) and rewritten with\n"
    "`QSETUP_REGENERATE_FIXTURES=1 build/host/tests/unit_tests --gtest_filter='BadArchiveFiles.*'`.\n"
    "Entries: readme.txt (1200 bytes of text), data.bin (800 random bytes), setup.ini (200\n"
    "bytes of text), window 1 KB, unless said otherwise. Each is opened with Open and\n"
    "extracted with Extract(-1) into an empty directory; the codes are ReaderStatus names.\n"
    "A failed entry leaves no file, the entries before it stay whole, and nothing is\n"
    "written outside the destination.\n\n";

void RegenerateFiles() {
  std::string readme = kReadmeHead;
  for (const Fixture& fixture : kFixtures) {
    const Volumes volumes = fixture.make(fixture.entries());
    readme += ReadmeLine(fixture, volumes);
    // Old volumes go first: writing alone would not remove a follower that the fixture no longer
    // has or now leaves out on purpose.
    for (const auto& item : fs::directory_iterator(FilesDir()))
      if (item.path().stem().string() == Stem(fixture.file)) fs::remove(item.path());
    for (size_t k = 0; k < volumes.size(); ++k) {
      // k still advances over a volume left out, so the ones after it keep their numbers in the
      // file names.
      if (!volumes[k]) continue;
      WriteFixtureFile(FilesDir() / VolumeFileName(fixture.file, static_cast<int32_t>(k + 1)), *volumes[k]);
    }
  }
  std::ofstream(FilesDir() / "README.md", std::ios::trunc) << readme;
  EXPECT_TRUE(fs::exists(FilesDir() / "README.md"));
}

// The initializer registers the regeneration before main runs; the variable exists only to make
// that call happen.
const bool kRegenerates = testsupport::RegisterRegeneration("BadArchiveFiles", RegenerateFiles);

}  // namespace

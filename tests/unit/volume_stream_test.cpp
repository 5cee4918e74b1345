// The volume stream and the bit register: the byte sequence over a chain of volumes, the
// events it raises on the way, its failures (sticky, zeros after), the register's three
// ways of reading, and the path functions that name the volumes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/status.h"
#include "archive/volume_stream.h"
#include "platform/faults.h"
#include "platform/platform.h"
#include "tests/unit/case_trace.h"
#include "tests/unit/test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::Concat;
using testsupport::FollowOnVolume;
using testsupport::Pattern;
using Events = std::vector<std::string>;

class VolumeStreamTest : public testsupport::StreamTest {
 protected:
  // A 2048-byte buffer (the smallest the stream accepts) makes volumes of a few KB span
  // several buffers.
  void UseSmallBuffer() { platform::Faults().failAllocAbove = 2048; }
  // The full path of a file in the test directory, as the retry query and error 3 show it.
  std::string Full(const std::string& name) const { return dir.Path(name); }
  // The register holds these three stream bytes: codeWord a b, queue c, sentinel 1. (A
  // byte read through the register fetches the byte three places further on.)
  static uint32_t Holding(uint8_t a, uint8_t b, uint8_t c) {
    return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | 1u;
  }
};

// ---- the register ------------------------------------------------------------------------

TEST_F(VolumeStreamTest, RegisterFollowsTheWorkedExample) {
  OpenStream(dir.Write("install.q", {0xAB, 0xCD, 0xEF, 0x5A, 0x00}).c_str());
  ASSERT_EQ(StreamStatus(), Ok);
  EXPECT_EQ(bitRegister.R, 0xABCDEF01u);  // codeWord ABCD, queue EF, sentinel 1
  EXPECT_EQ(ReadBits(4), 0xEu);
  ShiftCode();
  EXPECT_EQ(CodeWord(), 0x579B);
  EXPECT_EQ(ReadBits(3), 7u);
  EXPECT_EQ(bitRegister.R & 0xFFFFu, 0x5A01u);  // queue reloaded with the fourth byte
  const uint32_t before = bitRegister.R;
  EXPECT_EQ(ReadBits(0), 0u);
  EXPECT_EQ(bitRegister.R, before);
  CloseAndExpectReleased();
}

// Every way of reading takes the next unconsumed stream bit, across buffer refills and a
// volume change: checked against a plain bit-string model over a long mixed sequence.
TEST_F(VolumeStreamTest, RegisterDeliversTheStreamBitsInOrder) {
  UseSmallBuffer();
  const Bytes first = Pattern(5000, 1);
  const Bytes second = Pattern(5000, 2);
  dir.Write("install.002", FollowOnVolume(2, second));
  OpenStream(dir.Write("install.q", first).c_str());
  ASSERT_EQ(StreamStatus(), Ok);
  const Bytes stream = Concat({first, second});
  auto bit = [&](size_t i) { return (stream[i / 8] >> (7 - i % 8)) & 1u; };

  EXPECT_EQ(Take(5), Bytes(stream.begin(), stream.begin() + 5));
  uint32_t code = (stream[5] << 8) | stream[6];
  size_t next = 7 * 8;  // the first bit after codeWord
  uint32_t choice = 7;
  while (next + 40 < stream.size() * 8) {
    choice = choice * 1103515245u + 12345u;
    const int32_t count = static_cast<int32_t>((choice >> 16) % 34) - 1;  // -1: ShiftCode
    if (count < 0) {
      ShiftCode();
      code = ((code << 1) | bit(next++)) & 0xFFFFu;
    } else {
      uint32_t expected = 0;
      for (int32_t i = 0; i < count; ++i) expected = (expected << 1) | bit(next++);
      ASSERT_EQ(ReadBits(count), expected) << "at bit " << next;
    }
    ASSERT_EQ(CodeWord(), code) << "at bit " << next;
  }
  EXPECT_EQ(StreamStatus(), Ok);
  CloseAndExpectReleased();
}

// ---- events over a volume chain ---------------------------------------------------------

TEST_F(VolumeStreamTest, TwoVolumesRaiseTheirNoticesInOrder) {
  UseSmallBuffer();
  const Bytes first = Pattern(3000, 1);   // two buffers, then the read that finds its end
  const Bytes second = Pattern(3000, 2);  // 2046 bytes after the number, then 954
  dir.Write("install.002", FollowOnVolume(2, second));
  OpenStream(dir.Write("install.q", first).c_str());
  ASSERT_EQ(StreamStatus(), Ok);

  // Three bytes are in the register; this fetches exactly the rest of the stream.
  const Bytes stream = Concat({first, second});
  EXPECT_EQ(Take(5997), Bytes(stream.begin(), stream.end() - 3));
  EXPECT_EQ(bitRegister.R, Holding(stream[5997], stream[5998], stream[5999]));
  CloseAndExpectReleased();
  EXPECT_EQ(log.events, (Events{
                            "status 3 install.q",
                            "status 0 install.q",  // first buffer
                            "status 0 install.q",  // second buffer
                            "status 0 install.q",  // the read that finds the end
                            "status 4 install.q",
                            "status 3 install.002",  // its first read has no notice 0
                            "status 0 install.002",  // its second buffer
                            "status 4 install.002",  // CloseStream
                        }));
  EXPECT_EQ(StreamStatus(), Ok);
}

TEST_F(VolumeStreamTest, MissingFollowOnGivesUpWhenTheQueryIsAnsweredZero) {
  OpenStream(dir.Write("install.q", {0x41, 0x42, 0x43, 0x44}).c_str());
  EXPECT_EQ(Take(5), (Bytes{0x41, 0x42, 0x43, 0x44, 0x00}));
  EXPECT_EQ(StreamStatus(), VolumeOpenFailed);
  EXPECT_EQ(ReadBits(16), 0u);
  EXPECT_EQ(Take(3), (Bytes{0, 0, 0}));
  CloseAndExpectReleased();
  EXPECT_EQ(log.events, (Events{
                            "status 3 install.q",
                            "status 0 install.q",
                            "status 0 install.q",
                            "status 4 install.q",
                            "status 3 install.002",
                            "error 21 " + Full("install.002"),
                            "error 3 " + Full("install.002"),
                            "status 4 install.002",
                        }));
  EXPECT_EQ(StreamStatus(), VolumeOpenFailed);  // CloseStream leaves the status alone
}

TEST_F(VolumeStreamTest, RetryOpensThePathTheHandlerWrote) {
  dir.Write("disk2\\install.002", FollowOnVolume(2, {0x77}));
  OpenStream(dir.Write("install.q", {0x41, 0x42, 0x43}).c_str());
  log.retryAnswer = 1;
  log.retryLimit = 1;
  log.retryRewrite = Full("disk2\\install.002");
  EXPECT_EQ(Take(1), Bytes{0x41});
  EXPECT_EQ(bitRegister.R, Holding(0x42, 0x43, 0x77));
  EXPECT_EQ(StreamStatus(), Ok);
  EXPECT_STREQ(volumeStream.volumePath, Full("disk2\\install.002").c_str());
  CloseAndExpectReleased();
  EXPECT_EQ(log.events, (Events{
                            "status 3 install.q",
                            "status 0 install.q",
                            "status 0 install.q",
                            "status 4 install.q",
                            "status 3 install.002",  // once, however many attempts
                            "error 21 " + Full("install.002"),
                            "status 4 install.002",
                        }));
}

TEST_F(VolumeStreamTest, RetryAsksAgainWhileTheOpenKeepsFailing) {
  OpenStream(dir.Write("install.q", {0x41, 0x42, 0x43}).c_str());
  log.retryAnswer = 1;
  log.retryLimit = 2;
  log.retryRewrite = Full("disk2\\install.002");  // does not exist either
  const int64_t opensBefore = platform::Counters().opens;
  EXPECT_EQ(Take(1), Bytes{0x41});
  EXPECT_EQ(bitRegister.R, Holding(0x42, 0x43, 0x00));
  EXPECT_EQ(StreamStatus(), VolumeOpenFailed);
  EXPECT_EQ(platform::Counters().opens - opensBefore, 3);
  CloseAndExpectReleased();
  EXPECT_EQ(log.events, (Events{
                            "status 3 install.q",
                            "status 0 install.q",
                            "status 0 install.q",
                            "status 4 install.q",
                            "status 3 install.002",
                            "error 21 " + Full("install.002"),
                            "error 21 " + Full("disk2\\install.002"),
                            "error 21 " + Full("disk2\\install.002"),
                            "error 3 " + Full("disk2\\install.002"),
                            "status 4 install.002",
                        }));
}

// What comes after install.q ends, for follow-on volumes that are sound, wrongly
// numbered, too short, or hold nothing but their number.
struct FollowOnCase {
  const char* what;
  std::vector<Bytes> followOns;  // install.002, install.003, ...
  uint8_t nextByte;               // the first byte after install.q's
  int32_t status;
  Events eventsAfterFirstVolume;  // to CloseStream's notice; "$" is the test directory
};

TEST_F(VolumeStreamTest, FollowOnVolumesAreCheckedBeforeTheirBytesAreDelivered) {
  const std::vector<FollowOnCase> cases = {
      {"sound", {{0x02, 0x00, 0x77}}, 0x77, Ok,
       {"status 3 install.002", "status 4 install.002"}},
      {"wrongly numbered", {{0x03, 0x00, 0x77}}, 0x00, BadArchive,
       {"status 3 install.002", "error 9", "status 4 install.002"}},
      {"empty", {{}}, 0x00, ReadFailed,
       {"status 3 install.002", "error 7", "status 4 install.002"}},
      {"one byte", {{0x02}}, 0x00, ReadFailed,
       {"status 3 install.002", "error 7", "status 4 install.002"}},
      // Holding only its number, install.002 has nothing to deliver: the stream passes
      // on to install.003 (no notice 0 for either first read).
      {"number only, passed on", {{0x02, 0x00}, {0x03, 0x00, 0x77}}, 0x77, Ok,
       {"status 3 install.002", "status 4 install.002", "status 3 install.003",
        "status 4 install.003"}},
      {"number only, no next volume", {{0x02, 0x00}}, 0x00, VolumeOpenFailed,
       {"status 3 install.002", "status 4 install.002", "status 3 install.003",
        "error 21 $install.003", "error 3 $install.003", "status 4 install.003"}},
  };
  for (const FollowOnCase& c : cases) {
    CASE_TRACE(c.what);
    testsupport::TempDir caseDir;
    for (size_t i = 0; i < c.followOns.size(); ++i)
      caseDir.Write("install.00" + std::to_string(i + 2), c.followOns[i]);
    platform::ResetFaults();
    log.events.clear();
    OpenStream(caseDir.Write("install.q", {0xA0, 0xA1, 0xA2}).c_str());
    EXPECT_EQ(Take(1), Bytes{0xA0});
    EXPECT_EQ(bitRegister.R, Holding(0xA1, 0xA2, c.nextByte));
    EXPECT_EQ(StreamStatus(), c.status);
    CloseAndExpectReleased();

    Events expected = {"status 3 install.q", "status 0 install.q", "status 0 install.q",
                       "status 4 install.q"};
    for (std::string line : c.eventsAfterFirstVolume) {
      const size_t at = line.find('$');
      if (at != std::string::npos) line.replace(at, 1, caseDir.Path() + "\\");
      expected.push_back(line);
    }
    EXPECT_EQ(log.events, expected);
  }
}

// ---- failures are sticky -----------------------------------------------------------------

struct ReadFailureCase {
  const char* what;
  int64_t failingRead;
  size_t realBytes;  // bytes of the stream delivered before the zeros
  Events events;     // up to and including the failure
};

TEST_F(VolumeStreamTest, FailedReadEndsTheStreamWithZeros) {
  const std::vector<ReadFailureCase> cases = {
      {"first read, while priming", 1, 0,
       {"status 3 install.q", "status 0 install.q", "error 7"}},
      {"second buffer", 2, 2048,
       {"status 3 install.q", "status 0 install.q", "status 0 install.q", "error 7"}},
      {"first read of install.002", 4, 3000,
       {"status 3 install.q", "status 0 install.q", "status 0 install.q", "status 0 install.q",
        "status 4 install.q", "status 3 install.002", "error 7"}},
  };
  const Bytes first = Pattern(3000, 1);
  const Bytes second = Pattern(100, 2);
  dir.Write("install.002", FollowOnVolume(2, second));
  const std::string path = dir.Write("install.q", first);
  const Bytes stream = Concat({first, second});
  for (const ReadFailureCase& c : cases) {
    CASE_TRACE(c.what);
    platform::ResetFaults();
    UseSmallBuffer();
    platform::Faults().failReadNumber = c.failingRead;
    log.events.clear();
    OpenStream(path.c_str());

    Bytes expected(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(c.realBytes));
    expected.resize(3100, 0);
    EXPECT_EQ(Take(3100), expected);
    EXPECT_EQ(StreamStatus(), ReadFailed);
    EXPECT_EQ(log.events, c.events);
    // Nothing more is read or reported, however much is asked for.
    const int64_t reads = platform::Counters().reads;
    EXPECT_EQ(ReadBits(16), 0u);
    ShiftCode();
    EXPECT_EQ(CodeWord(), 0u);
    EXPECT_EQ(platform::Counters().reads, reads);
    EXPECT_EQ(log.events, c.events);
    CloseAndExpectReleased();
    EXPECT_EQ(log.events.back().rfind("status 4 ", 0), 0u);
    EXPECT_EQ(StreamStatus(), ReadFailed);
  }
}

// ---- opening: path length and buffer ------------------------------------------------------

TEST_F(VolumeStreamTest, PathOf255BytesOpensAnd256IsRefusedBeforeAnythingIsTaken) {
  const std::string prefix = dir.Path() + "\\";
  ASSERT_LT(prefix.size(), 200u) << "temp directory too deep for this test";
  const std::string name = std::string(255 - prefix.size() - 2, 'n') + ".q";
  const std::string path255 = dir.Write(name, {1, 2, 3});
  ASSERT_EQ(path255.size(), 255u);

  OpenStream(path255.c_str());
  EXPECT_EQ(StreamStatus(), Ok);
  EXPECT_EQ(CodeWord(), 0x0102);
  CloseAndExpectReleased();

  platform::ResetFaults();
  log.events.clear();
  const std::string path256 = path255 + "q";
  OpenStream(path256.c_str());
  EXPECT_EQ(StreamStatus(), OutOfMemory);
  EXPECT_EQ(log.events, Events{"error 1"});
  EXPECT_EQ(platform::Counters().allocations, 0);
  EXPECT_EQ(platform::Counters().opens, 0);
}

struct BufferCase {
  int64_t failAllocAbove;
  int32_t bufferSize;  // 0: none can be had
  int64_t attempts;
};

TEST_F(VolumeStreamTest, BufferStepsDownBy2048WhenMemoryIsShort) {
  const std::vector<BufferCase> cases = {
      {-1, 16384, 1},    {16383, 14336, 2}, {14336, 14336, 2}, {12287, 10240, 4},
      {4096, 4096, 7},   {2048, 2048, 8},   {2047, 0, 8},
  };
  const Bytes data = Pattern(20000);
  const std::string path = dir.Write("install.q", data);
  for (const BufferCase& c : cases) {
    CASE_TRACE(c.failAllocAbove);
    platform::ResetFaults();
    platform::Faults().failAllocAbove = c.failAllocAbove;
    log.events.clear();
    OpenStream(path.c_str());
    EXPECT_EQ(platform::Counters().allocations, c.attempts);
    if (c.bufferSize == 0) {
      EXPECT_EQ(StreamStatus(), OutOfMemory);
      EXPECT_EQ(log.events, Events{"error 1"});
      EXPECT_EQ(platform::Counters().opens, 0);
      EXPECT_EQ(platform::Counters().liveBlocks, 0);
      continue;
    }
    ASSERT_EQ(StreamStatus(), Ok);
    EXPECT_EQ(volumeStream.bufferSize, c.bufferSize);
    // The whole volume, read in reads of the buffer's size.
    EXPECT_EQ(Take(20000 - 3), Bytes(data.begin(), data.end() - 3));
    EXPECT_EQ(platform::Counters().reads, (20000 + c.bufferSize - 1) / c.bufferSize);
    CloseAndExpectReleased();
  }
}

// ---- volume names --------------------------------------------------------------------------

struct NameCase {
  const char* first;
  const char* second;
  int32_t firstNumber;
};

TEST(VolumeNamesTest, FollowerNameFitsItsRoomOrChangesNothing) {
  char name[12] = "install.q";  // "install.002" and its NUL take all 12
  EXPECT_TRUE(FollowerName(name, 2, name, sizeof name));  // in place, as the stream does
  EXPECT_STREQ(name, "install.002");
  EXPECT_FALSE(FollowerName(name, 1000, name, sizeof name));  // "install.1000" does not fit
  EXPECT_STREQ(name, "install.002");
  char other[16] = "xxxxxxxxxxxxxxx";
  EXPECT_TRUE(FollowerName("archive", 3, other, sizeof other));
  EXPECT_STREQ(other, "archive.003");
}

TEST(VolumeNamesTest, FollowerNumberInvertsTheNaming) {
  struct Row {
    const char* first;
    const char* name;
    int32_t number;
  };
  for (const Row& row : {Row{"install.q", "install.002", 2}, Row{"install.q", "install.999", 999},
                         Row{"install.q", "install.1000", 1000},
                         Row{"archive", "archive.003", 3},
                         // "archive." continues as archive..002, then archive.003.
                         Row{"archive.", "archive..002", 2}, Row{"archive.", "archive.003", 3},
                         Row{"archive.", "archive..003", 0},
                         Row{"a.b.q", "a.002", 2},      // a.c.q has the same followers
                         Row{"install.q", "install.q", 0}, Row{"install.q", "install.001", 0},
                         Row{"install.q", "install.02", 0},    // fewer than three digits
                         Row{"install.q", "install.0002", 0},  // not as "%.3d" writes 2
                         Row{"install.q", "other.002", 0}, Row{"install.q", "install.002x", 0}}) {
    CASE_TRACE(std::string(row.first) + " " + row.name);
    EXPECT_EQ(FollowerNumber(row.first, row.name), row.number);
  }
}

TEST_F(VolumeStreamTest, FollowOnVolumeIsNamedFromTheFirst) {
  const std::vector<NameCase> cases = {
      {"install.q", "install.002", 1},
      {"archive", "archive.002", 1},
      {"archive.", "archive..002", 1},
      {"data.x.y", "data.002", 1},
      {"install.999", "install.1000", 999},
      {"Setup Files\\install.q", "Setup Files\\install.002", 1},
      // A dot in a directory before a space must not be taken for the extension.
      {"Setup v1.2\\Disk 1\\install.q", "Setup v1.2\\Disk 1\\install.002", 1},
  };
  for (const NameCase& c : cases) {
    CASE_TRACE(c.first);
    testsupport::TempDir caseDir;
    const int32_t second = c.firstNumber + 1;
    caseDir.Write(c.second, FollowOnVolume(static_cast<uint16_t>(second), {0x22}));
    platform::ResetFaults();
    OpenStream(caseDir.Write(c.first, {0x11, 0x12, 0x13}).c_str());
    volumeStream.volumeNumber = c.firstNumber;  // as if it were the c.firstNumber-th
    EXPECT_EQ(Take(1), Bytes{0x11});
    EXPECT_EQ(bitRegister.R, Holding(0x12, 0x13, 0x22));
    EXPECT_EQ(StreamStatus(), Ok);
    EXPECT_STREQ(volumeStream.volumePath, caseDir.Path(c.second).c_str());
    EXPECT_EQ(volumeStream.volumeNumber, second);
    CloseAndExpectReleased();
  }
}

// A retry handler may leave a path of up to 511 bytes; a follow-on name that would not
// fit the 512-byte buffer fails as an unopenable volume instead of running past it.
TEST_F(VolumeStreamTest, FollowOnNameThatDoesNotFitFailsWithoutOverrunningThePath) {
  for (const size_t length : {509u, 510u, 511u}) {
    CASE_TRACE(length);
    platform::ResetFaults();
    log.events.clear();
    OpenStream(dir.Write("install.q", {1, 2, 3}).c_str());
    const std::string longPath =
        "C:\\" + std::string(length - std::strlen("C:\\\\install.q"), 'd') + "\\install.q";
    ASSERT_EQ(longPath.size(), length);
    std::memcpy(volumeStream.volumePath, longPath.c_str(), length + 1);
    Take(1);
    EXPECT_EQ(StreamStatus(), VolumeOpenFailed);
    if (length == 509) {  // "install.002" ends at the last byte: tried, and not found
      EXPECT_EQ(std::strlen(volumeStream.volumePath), 511u);
      EXPECT_EQ(log.events.end()[-3], "status 3 install.002");
    } else {
      EXPECT_EQ(std::string(volumeStream.volumePath), longPath);
      EXPECT_EQ(log.events.end()[-2], "status 4 install.q");
      EXPECT_EQ(log.events.back(), "error 3 " + longPath);
    }
    CloseAndExpectReleased();
  }
}

// ---- path functions --------------------------------------------------------------------------

struct PathCase {
  const char* path;
  const char* fileNamePart;
  const char* extensionPart;
};

TEST(PathParts, FileNameAndExtensionArePositionsInThePath) {
  const std::vector<PathCase> cases = {
      {"C:\\Setup Files\\install.q", "Setup Files\\install.q", "q"},
      {"C:\\SETUP\\install.q", "install.q", "q"},
      {"A:install.q", "install.q", "q"},
      {"install", "install", ""},
      {"archive.", "archive.", ""},
      {"dir\\data.x.y", "data.x.y", "x.y"},
      {"D:\\Setup v1.2\\Disk 1\\install.q", "Setup v1.2\\Disk 1\\install.q", "q"},
      {"D:\\v1.2 x\\install", "v1.2 x\\install", ""},
      {"", "", ""},
  };
  for (const PathCase& c : cases) {
    CASE_TRACE(c.path);
    const size_t length = std::strlen(c.path);
    EXPECT_EQ(FileNamePart(c.path), c.path + length - std::strlen(c.fileNamePart));
    EXPECT_EQ(ExtensionPart(c.path), c.path + length - std::strlen(c.extensionPart));
    EXPECT_STREQ(FileNamePart(c.path), c.fileNamePart);
    EXPECT_STREQ(ExtensionPart(c.path), c.extensionPart);
  }
}

}  // namespace

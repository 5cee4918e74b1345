// The archive header, the file table and counted strings as read through the stream: the
// values handed to the reader, the failures it records, where the register stands
// afterwards, and volume breaks anywhere in the header or a record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_format.h"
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

// An archive of two entries, then the first bytes of its coded data.
const Bytes kArchive = {
    // header
    0x44, 0x53,  // "DS"
    0x00,        // majorVersion 0
    0x5A,        // minorVersion 90
    0x02, 0x00,  // entryCount 2
    0x10,        // windowBits 16
    0x00,        // not interpreted
    // record 0
    0x03, 'a', 'b', 'c',     // name "abc"
    0x00,                    // comment: empty
    0x10, 0x00, 0x00, 0x00,  // size 16
    0x00, 0x00,              // dosTime 0
    0x00, 0x00,              // dosDate 0
    // record 1
    0x80, 0x05, 'b', '.', 't', 'x', 't',  // name "b.txt", length in the two-byte form
    0x03, 'x', 0x00, 'y',                 // comment of 3 bytes with a NUL inside
    0x78, 0x56, 0x34, 0x12,               // size 0x12345678
    0x5A, 0x7B,                           // dosTime 0x7B5A
    0x21, 0x43,                           // dosDate 0x4321
    // coded data
    0xC1, 0xC2, 0xC3, 0xC4,
};

class ArchiveFormatTest : public testsupport::StreamTest {
 protected:
  void TearDown() override {
    ReleaseTable();
    StreamTest::TearDown();
  }

  void OpenArchive(const Bytes& bytes) {
    OpenStream(dir.Write("install.q", bytes).c_str());
    ASSERT_EQ(StreamStatus(), Ok);
  }
  void ReleaseTable() {
    testsupport::FreeTable(log.entries, log.entryCount);
    log.entries = nullptr;
  }
  // Codeword a b, queue c, sentinel 1: the register stands before the byte after c.
  static uint32_t Holding(uint8_t a, uint8_t b, uint8_t c) {
    return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | 1u;
  }
  // The errors raised so far (notices left out).
  Events Errors() const {
    Events errors;
    for (const std::string& line : log.events)
      if (line.rfind("error ", 0) == 0) errors.push_back(line);
    return errors;
  }

  // Everything kArchive must give, however it is split into volumes.
  void ExpectExampleTable() {
    EXPECT_EQ(log.majorVersion, 0u);
    EXPECT_EQ(log.minorVersion, 90u);
    EXPECT_EQ(log.entryCount, 2);
    EXPECT_EQ(log.windowBits, 16u);
    ASSERT_NE(log.entries, nullptr);
    const ArchiveEntry& a = log.entries[0];
    EXPECT_STREQ(a.name, "abc");
    ASSERT_NE(a.comment, nullptr);
    EXPECT_STREQ(a.comment, "");
    EXPECT_EQ(a.commentLength, 0);
    EXPECT_EQ(a.size, 16u);
    EXPECT_EQ(a.dosTime, 0);
    EXPECT_EQ(a.dosDate, 0);
    const ArchiveEntry& b = log.entries[1];
    EXPECT_STREQ(b.name, "b.txt");
    EXPECT_EQ(b.commentLength, 3);
    EXPECT_EQ(std::memcmp(b.comment, "x\0y\0", 4), 0);
    EXPECT_EQ(b.size, 0x12345678u);
    EXPECT_EQ(b.dosTime, 0x7B5A);
    EXPECT_EQ(b.dosDate, 0x4321);
    EXPECT_EQ(bitRegister.R, Holding(0xC1, 0xC2, 0xC3));  // at the coded data
  }
};

Bytes Header(uint8_t major, uint8_t minor, uint16_t entryCount, uint8_t windowBits) {
  return {0x44, 0x53, major, minor, static_cast<uint8_t>(entryCount & 0xFF),
          static_cast<uint8_t>(entryCount >> 8), windowBits, 0x00};
}

TEST_F(ArchiveFormatTest, HeaderAndTableOfTheExampleArchive) {
  OpenArchive(kArchive);
  EXPECT_EQ(ReadArchiveHeader(log), Ok);
  EXPECT_EQ(ReadFileTable(log), Ok);
  ExpectExampleTable();
  EXPECT_EQ(log.status, Ok);
  EXPECT_EQ(Errors(), Events{});
  ReleaseTable();
  CloseAndExpectReleased();
}

// Volume breaks after every byte, and chains of three volumes with breaks in the header
// and inside records (also a middle volume that holds only its number).
TEST_F(ArchiveFormatTest, VolumeBreaksAnywhereGiveTheSameTable) {
  std::vector<std::vector<size_t>> splits;
  for (size_t at = 1; at < kArchive.size(); ++at) splits.push_back({at});
  splits.push_back({5, 15});   // header | record 0's size | rest
  splits.push_back({2, 24});   // after the signature | inside record 1's name
  splits.push_back({10, 10});  // install.002 holds only its number
  for (const std::vector<size_t>& at : splits) {
    CASE_TRACE(::testing::PrintToString(at));
    testsupport::TempDir caseDir;
    size_t from = at[0];
    for (size_t v = 1; v < at.size(); ++v) {
      caseDir.Write("install.00" + std::to_string(v + 1),
                    FollowOnVolume(static_cast<uint16_t>(v + 1),
                                   Bytes(kArchive.begin() + from, kArchive.begin() + at[v])));
      from = at[v];
    }
    caseDir.Write("install.00" + std::to_string(at.size() + 1),
                  FollowOnVolume(static_cast<uint16_t>(at.size() + 1),
                                 Bytes(kArchive.begin() + from, kArchive.end())));
    platform::ResetFaults();
    log.events.clear();
    OpenStream(caseDir.Write("install.q", Bytes(kArchive.begin(), kArchive.begin() + at[0])).c_str());
    ASSERT_EQ(StreamStatus(), Ok);
    EXPECT_EQ(ReadArchiveHeader(log), Ok);
    EXPECT_EQ(ReadFileTable(log), Ok);
    ExpectExampleTable();
    EXPECT_EQ(StreamStatus(), Ok);
    EXPECT_EQ(Errors(), Events{});
    ReleaseTable();
    CloseAndExpectReleased();
  }
}

TEST_F(ArchiveFormatTest, WrongSignatureHandsNothingOver) {
  log.majorVersion = log.minorVersion = log.windowBits = 0xEE;
  log.entryCount = 0xEE;
  OpenArchive({0x53, 0x44, 0x00, 0x5A, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(ReadArchiveHeader(log), BadArchive);
  EXPECT_EQ(log.status, BadArchive);
  EXPECT_EQ(Errors(), Events{"error 9"});
  EXPECT_EQ(log.majorVersion, 0xEEu);
  EXPECT_EQ(log.minorVersion, 0xEEu);
  EXPECT_EQ(log.entryCount, 0xEE);
  EXPECT_EQ(log.windowBits, 0xEEu);
}

struct VersionCase {
  uint8_t major;
  uint8_t minor;
  bool accepted;
};

TEST_F(ArchiveFormatTest, VersionRuleAcceptsMajorZeroOrMinorFrom90) {
  const std::vector<VersionCase> cases = {
      {0, 0, true},    {0, 5, true},  {0, 255, true},  {1, 0, false},
      {1, 89, false},  {1, 90, true}, {2, 0, false},   {255, 255, true},
  };
  for (const VersionCase& c : cases) {
    CASE_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    log.events.clear();
    log.status = Ok;
    OpenArchive(Concat({Header(c.major, c.minor, 0x1234, 20), {0, 0, 0}}));
    EXPECT_EQ(ReadArchiveHeader(log), c.accepted ? Ok : UnsupportedVersion);
    EXPECT_EQ(log.status, c.accepted ? Ok : UnsupportedVersion);
    EXPECT_EQ(Errors(), c.accepted ? Events{} : Events{"error 2"});
    // Handed over before the test, so a rejected archive shows them too.
    EXPECT_EQ(log.majorVersion, c.major);
    EXPECT_EQ(log.minorVersion, c.minor);
    EXPECT_EQ(log.entryCount, 0x1234);
    EXPECT_EQ(log.windowBits, 20u);
    CloseStream();
  }
}

TEST_F(ArchiveFormatTest, EmptyTableLeavesTheCodedDataAtOffset8) {
  OpenArchive(Concat({Header(0, 90, 0, 16), {0xD1, 0xD2, 0xD3, 0xD4}}));
  EXPECT_EQ(ReadArchiveHeader(log), Ok);
  EXPECT_EQ(ReadFileTable(log), Ok);
  EXPECT_NE(log.entries, nullptr);
  EXPECT_EQ(log.entryCount, 0);
  EXPECT_EQ(bitRegister.R, Holding(0xD1, 0xD2, 0xD3));
}

// An archive that ends inside its header with no install.002: the stream reports the
// missing volume, and the header and table are read from the zeros that follow.
TEST_F(ArchiveFormatTest, ArchiveShorterThanItsHeaderReadsZerosAfterTheStreamFails) {
  OpenArchive({0x44, 0x53, 0x00, 0x5A, 0x02});
  EXPECT_EQ(ReadArchiveHeader(log), Ok);
  EXPECT_EQ(StreamStatus(), VolumeOpenFailed);
  EXPECT_EQ(log.minorVersion, 90u);
  EXPECT_EQ(log.entryCount, 2);  // 02, then a zero byte
  EXPECT_EQ(log.windowBits, 0u);
  EXPECT_EQ(ReadFileTable(log), Ok);
  ASSERT_NE(log.entries, nullptr);
  EXPECT_STREQ(log.entries[1].name, "");
  EXPECT_EQ(log.entries[1].size, 0u);
  const std::string missing = dir.Path("install.002");
  EXPECT_EQ(Errors(), (Events{"error 21 " + missing, "error 3 " + missing}));
  EXPECT_EQ(log.status, Ok);  // the reader's Open takes the stream's status over
}

struct CountedCase {
  Bytes lengthBytes;
  int32_t length;
};

TEST_F(ArchiveFormatTest, CountedStringsTakeOneOrTwoLengthBytes) {
  const std::vector<CountedCase> cases = {
      {{0x00}, 0},         {{0x7F}, 127},  {{0x80, 0x00}, 0},
      {{0x80, 0x80}, 128}, {{0x81, 0x00}, 256}, {{0xFF, 0xFF}, 32767},
  };
  for (const CountedCase& c : cases) {
    CASE_TRACE(c.length);
    const Bytes text = Pattern(static_cast<size_t>(c.length), 3);
    OpenArchive(Concat({c.lengthBytes, text, {0xE1, 0xE2, 0xE3}}));
    int32_t length = -1;
    char* copy = ReadCountedString(&length);
    EXPECT_EQ(length, c.length);
    ASSERT_NE(copy, nullptr);  // also for length 0: an empty text
    EXPECT_EQ(Bytes(copy, copy + c.length), text);
    EXPECT_EQ(copy[c.length], '\0');
    EXPECT_EQ(bitRegister.R, Holding(0xE1, 0xE2, 0xE3));  // exactly the string consumed
    platform::FreeHeap(copy);
    CloseAndExpectReleased();
  }
}

TEST_F(ArchiveFormatTest, CountedStringThatCannotBeCopiedLeavesItsTextUnread) {
  OpenArchive({0x05, 'h', 'e', 'l', 'l', 'o', 0x00});
  platform::Faults().failAllocNumber = platform::Counters().allocations + 1;
  int32_t length = -1;
  EXPECT_EQ(ReadCountedString(&length), nullptr);
  EXPECT_EQ(length, 5);  // stored before the allocation
  EXPECT_EQ(bitRegister.R, Holding('h', 'e', 'l'));
  EXPECT_EQ(Errors(), Events{});  // the caller reports it
  CloseAndExpectReleased();
}

struct TableFailureCase {
  const char* what;
  int64_t failingAllocation;  // counted from the table array (1)
  bool tableHeld;
  const char* secondName;     // entries[1].name, or null
  bool secondCommentHeld;
};

// Three records; a failed allocation ends the table with status 1, and the records read
// so far stay with the reader.
TEST_F(ArchiveFormatTest, AllocationFailureEndsTheTableKeepingWhatWasRead) {
  const Bytes archive = Concat({
      Header(0, 90, 3, 16),
      {0x03, 'o', 'n', 'e', 0x01, '1', 1, 0, 0, 0, 0, 0, 0, 0},  // "one", comment "1", size 1
      {0x03, 't', 'w', 'o', 0x01, '2', 2, 0, 0, 0, 0, 0, 0, 0},  // "two", comment "2", size 2
      {0x05, 't', 'h', 'r', 'e', 'e', 0x00, 3, 0, 0, 0, 0, 0, 0, 0},
      {0xC1, 0xC2, 0xC3},
  });
  // Allocations: 1 the array, 2 and 3 record 0's texts, 4 and 5 record 1's, ...
  const std::vector<TableFailureCase> cases = {
      {"the array", 1, false, nullptr, false},
      // Its comment is then not read from the middle of the unread name.
      {"record 1's name", 4, true, nullptr, false},
      {"record 1's comment", 5, true, "two", false},
  };
  for (const TableFailureCase& c : cases) {
    CASE_TRACE(c.what);
    platform::ResetFaults();
    log.events.clear();
    log.status = Ok;
    OpenArchive(archive);
    ASSERT_EQ(ReadArchiveHeader(log), Ok);
    platform::Faults().failAllocNumber = platform::Counters().allocations + c.failingAllocation;
    EXPECT_EQ(ReadFileTable(log), OutOfMemory);
    EXPECT_EQ(log.status, OutOfMemory);
    EXPECT_EQ(Errors(), Events{"error 1"});
    ASSERT_EQ(log.entries != nullptr, c.tableHeld);
    if (c.tableHeld) {
      EXPECT_STREQ(log.entries[0].name, "one");
      EXPECT_STREQ(log.entries[0].comment, "1");
      EXPECT_EQ(log.entries[0].size, 1u);
      if (c.secondName) {
        EXPECT_STREQ(log.entries[1].name, c.secondName);
        EXPECT_EQ(log.entries[1].commentLength, 1);
      } else {
        EXPECT_EQ(log.entries[1].name, nullptr);
        EXPECT_EQ(log.entries[1].commentLength, 0);
      }
      EXPECT_EQ(log.entries[1].comment != nullptr, c.secondCommentHeld);
      EXPECT_EQ(log.entries[1].size, 0u);  // the record ended before its numbers
      EXPECT_EQ(log.entries[2].name, nullptr);  // never read
      EXPECT_EQ(log.entries[2].comment, nullptr);
    }
    ReleaseTable();
    CloseAndExpectReleased();
  }
}

}  // namespace

// Files are taken for archives (in a folder, inside a disc image) by their header alone.
TEST(ArchiveHeaderTest, ReadableHeadersAreTheOnesTheReaderOpens) {
  struct Row {
    std::vector<uint8_t> header;
    bool readable;
  };
  for (const Row& row : {Row{{0x44, 0x53, 0x00, 0x5A, 0x02, 0x00, 0x10, 0x00}, true},
                         Row{{0x44, 0x53, 0x01, 0x5A, 0x00, 0x00, 0x09, 0xFF}, true},
                         Row{{0x44, 0x53, 0x00, 0x00, 0x00, 0x00, 0x15, 0x00}, true},
                         Row{{0x53, 0x44, 0x00, 0x5A, 0x02, 0x00, 0x10, 0x00}, false},  // signature
                         Row{{0x44, 0x53, 0x01, 0x59, 0x02, 0x00, 0x10, 0x00}, false},  // version
                         Row{{0x44, 0x53, 0x00, 0x5A, 0x02, 0x00, 0x08, 0x00}, false},  // window
                         Row{{0x44, 0x53, 0x00, 0x5A, 0x02, 0x00, 0x16, 0x00}, false},
                         Row{{0x02, 0x00, 0x44, 0x53, 0x00, 0x5A, 0x10, 0x00}, false}}) {  // a follower
    EXPECT_EQ(IsReadableHeader(row.header.data()), row.readable);
  }
}

// The checks around the reader that are stronger than the format's: SHA-256 through the
// system's library, the digest list's lines, the digest of every entry as the decoder
// produces it (across window wraps, in entries written and only checked), the one state
// each entry ends in, the free name of a damaged copy, and what a set's sizes say when
// its data runs out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/writer/archive_writer.h"
#include "tools/kit/paths.h"
#include "tools/kit/read/read.h"
#include "tools/kit/digest_list.h"
#include "tools/kit/sha256.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::Pattern;
using testsupport::TempDir;

class ProblemList : public Reporter {
 public:
  std::vector<Problem> problems;
  void Report(const Problem& problem) override { problems.push_back(problem); }
  bool Progress(uint64_t, uint64_t, const std::string&) override { return true; }
  VolumeAnswer AskForVolume(const std::string&) override { return VolumeAnswer::kGiveUp; }
  std::string Texts() const {
    std::string all;
    for (const Problem& problem : problems) all += problem.subject + ": " + problem.text + "\n";
    return all;
  }
};

std::string HexOf(const std::string& text, size_t pieces = 1) {
  Sha256 sha;
  const size_t step = text.size() / pieces + 1;
  for (size_t at = 0; at < text.size(); at += step)
    sha.Update(text.data() + at, std::min(step, text.size() - at));
  Sha256Digest digest;
  EXPECT_TRUE(sha.Finish(digest));
  return DigestHex(digest);
}

// Known answers (FIPS 180-2's examples), fed whole and in pieces, and a digest object used
// again after Reset.
TEST(KitSha256, KnownAnswersWholeAndInPieces) {
  const struct {
    std::string text;
    const char* hex;
  } rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 20));
    EXPECT_EQ(HexOf(row.text), row.hex);
    EXPECT_EQ(HexOf(row.text, 7), row.hex);
  }
  Sha256 sha;
  sha.Update("zzz", 3);
  sha.Reset();
  sha.Update("abc", 3);
  Sha256Digest digest;
  ASSERT_TRUE(sha.Finish(digest));
  EXPECT_EQ(DigestHex(digest), rows[1].hex);
  Sha256Digest back;
  ASSERT_TRUE(DigestFromHex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", back));
  EXPECT_EQ(back, digest);
}

// The lines sha256sum writes and reads: what is taken, what is a fault.
TEST(KitDigestList, LinesTakenAndRefused) {
  const std::string d(64, 'a');
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> names;  // taken, in name order
    std::vector<std::string> faults;
  } rows[] = {
      {"text and binary marks, no last line break", d + "  a.txt\n" + d + " *dir/b.bin", {"a.txt", "dir/b.bin"}, {}},
      {"CRLF and empty lines", d + "  a.txt\r\n\r\n\n" + d + "  b\r\n", {"a.txt", "b"}, {}},
      {"escaped names", "\\" + d + "  back\\\\slash\\nline\n", {"back\\slash\nline"}, {}},
      {"a blank in a name", d + "  My Dir/hello world.txt\n", {"My Dir/hello world.txt"}, {}},
      {"short digest", std::string(63, 'a') + "  a\n", {}, {"line 1: not a SHA-256 line"}},
      {"not hexadecimal", std::string(63, 'a') + "g  a\n", {}, {"line 1: not a SHA-256 line"}},
      {"one blank only", d + " a\n" + d + "  b\n", {"b"}, {"line 1: not a SHA-256 line"}},
      {"no name", d + "  \n", {}, {"line 1: not a SHA-256 line"}},
      {"unknown escape", "\\" + d + "  a\\tb\n", {}, {"line 1: not a SHA-256 line"}},
      {"a name twice", d + "  a\n" + d + "  a\n", {"a"}, {"line 2: names a a second time"}},
      {"a comment", "# made by hand\n" + d + "  a\n", {"a"}, {"line 1: not a SHA-256 line"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const DigestList list = ParseDigestList(row.text);
    std::vector<std::string> names;
    for (const auto& [name, digest] : list.digests) names.push_back(name);
    EXPECT_EQ(names, row.names);
    EXPECT_EQ(list.faults, row.faults);
  }
}

TEST(KitDigestList, WrittenLinesReadBack) {
  Sha256Digest digest;
  for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(i * 37);
  for (const std::string name : {"plain.txt", "dir/sub/x", "with\\back", "two\nlines", "cr\rhere"}) {
    const DigestList list = ParseDigestList(DigestLine(digest, name));
    ASSERT_EQ(list.digests.count(name), 1u) << name;
    EXPECT_EQ(list.digests.at(name), digest);
    EXPECT_TRUE(list.faults.empty());
  }
  EXPECT_EQ(ListedName("dir\\caf\xe9.txt", CodePage::k1252), "dir/caf\xc3\xa9.txt");
}

// An archive of entries written to dir/name.q, with its list (digests of data, except
// where wrong gives an index whose digest is altered).
struct Written {
  std::string path;
  std::vector<WriterEntry> entries;
};
Written WriteWithList(const TempDir& dir, int windowBits, const std::vector<WriterEntry>& entries,
                      int wrong = -1) {
  WriterOptions options;
  options.windowBits = windowBits;
  const WriterResult result = WriteArchive(entries, options);
  EXPECT_EQ(result.volumes.size(), 1u);
  const std::string path = dir.Write("a.q", result.volumes.at(0));
  std::string list;
  for (size_t k = 0; k < entries.size(); ++k) {
    Sha256 sha;
    sha.Update(entries[k].data.data(), entries[k].data.size());
    Sha256Digest digest;
    EXPECT_TRUE(sha.Finish(digest));
    if (static_cast<int>(k) == wrong) digest[31] ^= 1;
    list += DigestLine(digest, ListedName(entries[k].name.c_str(), CodePage::k1252));
  }
  dir.Write("a.q.sha256", Bytes(list.begin(), list.end()));
  return {path, entries};
}

// Every entry decoded against its list: the digest taken from the decoder's flushes is the
// entry's own, in entries longer than the window (the flushed span wraps at its end), an
// empty one, and entries decoded into nothing; an altered line makes exactly its entry
// damaged, and the decoder goes on after it.
TEST(KitDigestCheck, EveryEntryAgainstItsList) {
  const std::vector<WriterEntry> entries = {
      {"empty.bin", "", {}},
      {"dir\\pattern.bin", "", Pattern(70000, 3)},
      {"text.txt", "", testsupport::WordText(50000, 7, {"window", "wrap", "match", "entry"})},
      {"tail.bin", "", Pattern(1500, 9)},
  };
  for (int wrong = -1; wrong < static_cast<int>(entries.size()); ++wrong) {
    for (int windowBits : {10, 16}) {
      SCOPED_TRACE("window " + std::to_string(windowBits) + ", wrong line " + std::to_string(wrong));
      TempDir dir;
      const Written written = WriteWithList(dir, windowBits, entries, wrong);
      ProblemList reporter;
      ReaderSettings settings;
      settings.checkDigests = true;
      ReaderHost reader(written.path, reporter, settings);
      ASSERT_EQ(reader.OpenArchive(ToCorePath(written.path)), Ok);
      ASSERT_TRUE(reader.ChecksDigests());
      ChosenEntries all;
      all.chosen.assign(entries.size(), true);
      all.last = static_cast<int32_t>(entries.size()) - 1;
      WorstSeverity worst;
      const std::vector<EntryOutcome> outcomes =
          RunEntries(reader, all, true, worst, [&](int32_t, const ArchiveEntry&, EntryOutcome&) {
            return DecodeInto(reader, platform::kFileError, worst);
          });
      for (size_t k = 0; k < entries.size(); ++k)
        EXPECT_EQ(outcomes[k].state, static_cast<int>(k) == wrong ? EntryState::kDamaged : EntryState::kOk)
            << k;
      EXPECT_EQ(reporter.problems.size(), wrong >= 0 ? 1u : 0u) << reporter.Texts();
      EXPECT_EQ(worst.AtLeast(Severity::kError), wrong >= 0);
    }
  }
}

// A list that disagrees with the table on names, and a malformed line: each reported once,
// as errors, and the rest of the list still checked.
TEST(KitDigestCheck, NamesOnOneSideOnlyAndFaults) {
  TempDir dir;
  const Written written = WriteWithList(dir, 12, {{"a.txt", "", Pattern(100, 1)}, {"b.txt", "", Pattern(100, 2)}});
  std::string list = DigestLine({}, "c.txt") + "no digest here\n";
  {
    Sha256 sha;
    const Bytes a = Pattern(100, 1);
    sha.Update(a.data(), a.size());
    Sha256Digest digest;
    ASSERT_TRUE(sha.Finish(digest));
    list += DigestLine(digest, "a.txt");
  }
  dir.Write("a.q.sha256", Bytes(list.begin(), list.end()));
  ProblemList reporter;
  ReaderSettings settings;
  settings.checkDigests = true;
  ReaderHost reader(written.path, reporter, settings);
  ASSERT_EQ(reader.OpenArchive(ToCorePath(written.path)), Ok);
  EXPECT_TRUE(reader.DigestListTrouble());
  const std::string name = written.path + ".sha256";
  ASSERT_EQ(reporter.problems.size(), 3u) << reporter.Texts();
  EXPECT_EQ(reporter.problems[0].subject, name);
  EXPECT_EQ(reporter.problems[0].text, "line 2: not a SHA-256 line; the line is not used");
  EXPECT_EQ(reporter.problems[1].subject, "b.txt");
  EXPECT_EQ(reporter.problems[2].text, "lists c.txt, which the archive does not hold");
  for (const Problem& problem : reporter.problems) EXPECT_EQ(problem.severity, Severity::kError);
  reader.BeginEntry(reader.entries[0].name);
  EXPECT_EQ(reader.DecodeNext(platform::kFileError), Ok);  // a.txt as listed
}

// Without the setting, or without a list, nothing is looked for or said.
TEST(KitDigestCheck, NoListNoWords) {
  TempDir dir;
  const Written written = WriteWithList(dir, 12, {{"a.txt", "", Pattern(100, 1)}}, 0);
  for (bool check : {false, true}) {
    if (check) fs::remove(dir.Native("a.q.sha256"));
    ProblemList reporter;
    ReaderSettings settings;
    settings.checkDigests = check;
    ReaderHost reader(written.path, reporter, settings);
    ASSERT_EQ(reader.OpenArchive(ToCorePath(written.path)), Ok);
    EXPECT_FALSE(reader.ChecksDigests());
    reader.BeginEntry(reader.entries[0].name);
    EXPECT_EQ(reader.DecodeNext(platform::kFileError), Ok);
    EXPECT_TRUE(reporter.problems.empty()) << reporter.Texts();
  }
}

// The one state of an entry: the data decides first, then what became of the file.
TEST(KitEntryState, DataFirstThenTheFile) {
  using S = EntryState;
  using F = FileFate;
  const struct {
    int32_t result;
    FileFate fate;
    EntryState state;
  } rows[] = {
      {Ok, F::kNone, S::kOk},
      {Ok, F::kWritten, S::kWritten},
      {Ok, F::kKeptExisting, S::kKeptExisting},
      {Ok, F::kNotWritten, S::kFailed},
      {ChecksumMismatch, F::kNone, S::kDamaged},
      {ChecksumMismatch, F::kCopyKept, S::kDamagedCopy},
      {kDigestMismatch, F::kCopyKept, S::kDamagedCopy},
      {kDigestMismatch, F::kKeptExisting, S::kDamaged},
      {BadArchive, F::kNotWritten, S::kDamaged},
      {BadArchive, F::kNoCopy, S::kDamaged},  // nothing came out: no copy, not "damaged copy"
      {WriteFailed, F::kNone, S::kFailed},
      {kDigestUnavailable, F::kNone, S::kFailed},
      {-1, F::kKeptExisting, S::kNotReached},
      {Aborted, F::kNone, S::kNotReached},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(StateFor(row.result, row.fate), row.state)
        << "result " << row.result << ", fate " << static_cast<int>(row.fate);
  }
}

// A damaged copy's name: never another entry's (as Windows compares names), never a file
// that is there.
TEST(KitExtract, DamagedCopyTakesAFreeName) {
  TempDir dir;
  const Written written = WriteWithList(
      dir, 12, {{"d\\x.txt", "", Pattern(10, 1)}, {"d\\X.TXT.DAMAGED", "", Pattern(10, 2)},
                {"d\\x.txt.3.damaged", "", Pattern(10, 3)}});
  dir.Write("out\\d\\x.txt.2.damaged", Bytes{'o'});
  ProblemList reporter;
  ReaderHost reader(written.path, reporter);
  ASSERT_EQ(reader.OpenArchive(ToCorePath(written.path)), Ok);
  OverwriteDecider decider(OverwritePolicy::kNever, false, nullptr);
  ExtractSettings settings;
  settings.destDir = testsupport::NarrowName(dir.Native("out"));
  EntryExtractor extractor(reader, settings, decider, reporter);
  const std::string base = (fs::path(settings.destDir) / "d" / "x.txt").string();
  EXPECT_EQ(extractor.FreeCopyName(base), base + ".4.damaged");
}

// What the sizes of a set say when the data wants a volume that is not there.
TEST(KitVolumeSet, SizesNameTheVolume) {
  using K = SetDiagnosis;
  const struct {
    const char* what;
    std::vector<uint64_t> sizes;  // of the volumes read whole, 1 .. wanted - 1
    bool laterFound;
    SetDiagnosis::Kind kind;
    int32_t volume;
  } rows[] = {
      {"a gap: a later volume is there", {100, 100}, true, K::kMissing, 3},
      {"a middle volume cut", {100, 60, 40}, false, K::kCutShort, 2},
      {"the first cut", {70, 100, 100, 30}, false, K::kCutShort, 1},
      {"the last found is full: the set goes on", {100, 100, 100}, false, K::kMissing, 4},
      {"the last found is short: the data runs past it", {100, 100, 30}, false, K::kRunsPast, 3},
      {"one volume alone", {100}, false, K::kRunsPast, 1},
      {"one volume and a gap", {100}, true, K::kMissing, 2},
      {"bytes added to one of several: not the full size", {100, 100, 130, 100, 40}, false,
       K::kRunsPast, 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const SetDiagnosis diagnosis = DiagnoseSetEnd(row.sizes, row.laterFound);
    EXPECT_EQ(diagnosis.kind, row.kind);
    EXPECT_EQ(diagnosis.volume, row.volume);
  }
  EXPECT_EQ(ShortVolume({100, 100, 50}, 3), 3);  // all read whole before the current one
  EXPECT_EQ(ShortVolume({100, 100, 50}, 2), 0);  // the third may be the set's last
}

}  // namespace

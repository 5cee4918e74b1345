// The reading half of the kit as a front end sees it: the problems the reader host hands
// to a reporter (raw, once, with the right subject and severity), the answers to a
// missing volume, progress and stop, the entry loop with salvage and its outcomes, the
// archives an input holds with their volumes, and extraction to files. Nothing here
// prints; every check looks at what the kit handed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive/writer/archive_writer.h"
#include "tools/kit/paths.h"
#include "tests/support/source_dirs.h"
#include "tools/kit/read/read.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::NarrowName;
using testsupport::Pattern;
using testsupport::TempDir;

// Keeps everything the kit hands over; answers questions and progress as told.
class RecordingReporter : public Reporter {
 public:
  std::vector<Problem> problems;
  std::vector<std::string> asked;  // the volume paths asked for
  std::function<VolumeAnswer(const std::string&)> answer;  // null: give up
  int progressCalls = 0;
  int stopAtProgress = 0;  // answer false at this call (1-based); 0: never
  uint64_t firstDone = 0, lastTotal = 0;
  std::string lastItem;

  void Report(const Problem& problem) override { problems.push_back(problem); }
  bool Progress(uint64_t done, uint64_t total, const std::string& item) override {
    if (++progressCalls == 1) firstDone = done;
    lastTotal = total;
    lastItem = item;
    return progressCalls != stopAtProgress;
  }
  VolumeAnswer AskForVolume(const std::string& path) override {
    asked.push_back(path);
    return answer ? answer(path) : VolumeAnswer::kGiveUp;
  }
  std::string Texts() const {
    std::string all;
    for (const Problem& problem : problems) all += problem.subject + ": " + problem.text + "\n";
    return all;
  }
};

std::string Fixture(const std::string& name) { return std::string(testsupport::kTestFilesDir) + "/" + name; }

// path with '/' for every '\\', for comparing paths that the system may write either way.
std::string Slashed(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// The first name of bad-escape-names.q climbs with "..": on Windows a name ending in a dot
// is one the system does not keep, and that reason is given first there.
#ifdef _WIN32
constexpr const char* kClimbingRefused =
    "refused: Windows reserves this name (a device, or a trailing dot or blank)";
#else
constexpr const char* kClimbingRefused = "refused: the name would leave the destination folder";
#endif

// The path of name in dir as a user gives it (the system's form).
std::string UserPath(const TempDir& dir, const std::string& name) { return NarrowName(dir.Native(name)); }

// The volume at user path as the reader host names it in problems and questions.
std::string VolumeShown(const std::string& userPath) { return ForDisplay(ToCorePath(userPath)); }

// Writes entries as an archive at dir/name, cut into volumes of volumeSize bytes (0: one).
std::string WriteArchiveFiles(const TempDir& dir, const std::string& name,
                              const std::vector<WriterEntry>& entries, uint32_t volumeSize = 0,
                              WriterTestFaults faults = {}) {
  WriterOptions options;
  options.windowBits = 12;
  options.volumeSize = volumeSize;
  options.testFaults = faults;
  fs::create_directories(dir.Native(name).parent_path());
  const WriterResult written = WriteArchive(entries, options);
  EXPECT_EQ(written.status, WriterStatus::kOk);
  EXPECT_EQ(WriteVolumeFiles(written.volumes, dir.Path(name)), WriterStatus::kOk);
  return UserPath(dir, name);
}

// Three entries of 3000 bytes that do not compress, in volumes of 4000 bytes: the table
// is in the first volume, the data runs through the second into the third.
std::string WriteThreeVolumes(const TempDir& dir) {
  const std::string first =
      WriteArchiveFiles(dir, "set.q",
                        {{"one.bin", "", Pattern(3000, 1)}, {"two.bin", "", Pattern(3000, 2)},
                         {"three.bin", "", Pattern(3000, 3)}},
                        4000);
  EXPECT_TRUE(fs::exists(dir.Native("set.003")));
  EXPECT_FALSE(fs::exists(dir.Native("set.004")));
  return first;
}

// Opens path and decodes its entries into nothing until one fails; the results in order.
std::vector<int32_t> DecodeAll(ReaderHost& reader, const std::string& path) {
  std::vector<int32_t> results;
  const int32_t opened = reader.OpenArchive(ToCorePath(path));
  if (opened != Ok) return {opened};
  for (int32_t i = 0; i < reader.entryCount; ++i) {
    reader.BeginEntry(reader.entries[i].name);
    results.push_back(reader.DecodeNext(platform::kFileError));
    if (results.back() != Ok) break;
  }
  return results;
}

// Each failure reaches the reporter once, named by what it concerns; what only follows
// from a missing volume is not reported again.
TEST(KitReaderHost, ReportsEachFailureOnceWithItsSubject) {
  struct Row {
    const char* fixture;
    const char* subjectVolume;  // the volume named, when not the archive or an entry
    const char* subjectEntry;
    const char* text;
    const char* dataEnd;  // the start of DataEnd(); "" when the data did not end early
  };
  const Row rows[] = {
      {"none.q", nullptr, nullptr, "does not exist", ""},
      {"bad-signature.q", nullptr, nullptr, "not an archive of this kind", ""},
      {"bad-version.q", nullptr, nullptr, "unsupported archive version", ""},
      {"bad-checksum.q", nullptr, "data.bin", "checksum mismatch", ""},
      {"bad-volume-missing.q", "bad-volume-missing.002", nullptr, "volume does not exist",
       "before "},
      {"bad-volume-empty.q", "bad-volume-empty.002", nullptr, "read error or truncated volume",
       "in "},
      // A follower that begins with another volume's number is named as the wrong one.
      {"bad-volume-number.q", "bad-volume-number.002", nullptr,
       "begins as volume 3, not 2: the wrong volume", "in "},
      {"bad-volume-swapped.q", "bad-volume-swapped.002", nullptr,
       "begins as volume 3, not 2: the wrong volume", "in "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture);
    RecordingReporter reporter;
    const std::string path = Fixture(row.fixture);
    ReaderHost reader(path, reporter);
    const std::vector<int32_t> results = DecodeAll(reader, path);
    ASSERT_EQ(reporter.problems.size(), 1u) << reporter.Texts();
    const Problem& problem = reporter.problems[0];
    std::string subject = path;
    if (row.subjectVolume) subject = VolumeShown(Fixture(row.subjectVolume));
    if (row.subjectEntry) subject = row.subjectEntry;
    // A volume is named in the system's form: with '\' between folders on Windows.
    EXPECT_EQ(Slashed(problem.subject), Slashed(subject));
    EXPECT_EQ(problem.text, row.text);
    EXPECT_EQ(problem.severity, Severity::kError);
    EXPECT_EQ(reader.SeverityOf(results.back()), Severity::kError);
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(reader.DataEnd().rfind(row.dataEnd, 0), 0u) << reader.DataEnd();
  }
}

// A table of no entries is an empty archive only when nothing follows the bytes its
// stream starts from: data after them, or a volume after the first, is left by a count
// damaged in the header, and opening it as empty would hide every entry.
TEST(KitReaderHost, AHeaderOfNoEntriesWithDataAfterItIsDamaged) {
  struct Row {
    const char* what;
    Bytes appended;     // to the archive the writer made
    bool follower;      // a set.002 beside it
    const char* text;   // of the one problem; null: it opens, nothing reported
  };
  const Row rows[] = {
      {"as written", {}, false, nullptr},
      {"one byte after it", {0x00}, false, "damaged header: it counts no entries, but 1 byte follows it"},
      {"a volume after it", {}, true, "damaged header: it counts no entries, but volume "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const std::string path = WriteArchiveFiles(dir, "set.q", {});
    std::ofstream(dir.Native("set.q"), std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(row.appended.data()), static_cast<std::streamsize>(row.appended.size()));
    if (row.follower) dir.Write("set.002", Bytes{2, 0, 1, 2, 3});
    RecordingReporter reporter;
    ReaderHost reader(path, reporter);
    const int32_t opened = reader.OpenArchive(ToCorePath(path));
    EXPECT_EQ(reader.entryCount, 0);
    if (row.text == nullptr) {
      EXPECT_EQ(opened, Ok);
      EXPECT_TRUE(reporter.problems.empty()) << reporter.Texts();
      continue;
    }
    EXPECT_EQ(opened, BadArchive);
    ASSERT_EQ(reporter.problems.size(), 1u) << reporter.Texts();
    EXPECT_EQ(reporter.problems[0].subject, path);
    EXPECT_EQ(reporter.problems[0].text.rfind(row.text, 0), 0u) << reporter.problems[0].text;
    EXPECT_EQ(reporter.problems[0].severity, Severity::kError);
    EXPECT_TRUE(reader.Failed());
  }
}

// A stored name goes to the reporter as it is, control characters and all: escaping is
// the front end's, for its own medium.
TEST(KitReaderHost, EntryNamesReachTheReporterRaw) {
  TempDir dir;
  const std::string name = "tab\there\x1b[2J.txt";
  WriterTestFaults faults;
  faults.badChecksumEntry = 0;
  const std::string path = WriteArchiveFiles(dir, "raw.q", {{name, "", Pattern(300)}}, 0, faults);
  RecordingReporter reporter;
  ReaderHost reader(path, reporter);
  DecodeAll(reader, path);
  ASSERT_EQ(reporter.problems.size(), 1u);
  EXPECT_EQ(reporter.problems[0].subject, name);
}

// A follower that is not beside the first: the volume folder first, then the reporter's
// answer, and a stop there stops the run.
TEST(KitReaderHost, MissingFollowerIsLookedForThenAskedFor) {
  struct Row {
    const char* what;
    bool volumeDir;
    bool askForVolumes;
    VolumeAnswer answer;
    size_t questions;
    bool decodes;
    const char* text;  // of the one problem, when it fails
    Severity severity;
  };
  const Row rows[] = {
      {"found in the volume folder", true, true, VolumeAnswer::kGiveUp, 0, true, "", Severity::kError},
      {"put back at the question", false, true, VolumeAnswer::kRetry, 1, true, "", Severity::kError},
      {"no answer", false, true, VolumeAnswer::kGiveUp, 1, false, "volume does not exist",
       Severity::kError},
      {"stopped at the question", false, true, VolumeAnswer::kStop, 1, false, "stopped",
       Severity::kStopped},
      {"not asked where no medium goes in", false, false, VolumeAnswer::kRetry, 0, false,
       "volume does not exist", Severity::kError},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const std::string first = WriteThreeVolumes(dir);
    fs::create_directories(dir.Native("elsewhere"));
    fs::rename(dir.Native("set.002"), dir.Native("elsewhere/set.002"));
    // Once a volume was found in the volume folder, its followers are looked for there.
    if (row.volumeDir) fs::rename(dir.Native("set.003"), dir.Native("elsewhere/set.003"));
    RecordingReporter reporter;
    reporter.answer = [&](const std::string&) {
      if (row.answer == VolumeAnswer::kRetry)  // the user brings the volume back
        fs::rename(dir.Native("elsewhere/set.002"), dir.Native("set.002"));
      return row.answer;
    };
    ReaderSettings settings;
    if (row.volumeDir) settings.volumeDir = UserPath(dir, "elsewhere");
    settings.askForVolumes = row.askForVolumes;
    ReaderHost reader(first, reporter, settings);
    const std::vector<int32_t> results = DecodeAll(reader, first);
    ASSERT_EQ(reporter.asked.size(), row.questions);
    if (row.questions > 0) {
      EXPECT_EQ(reporter.asked[0], VolumeShown(UserPath(dir, "set.002")));
    }
    if (row.decodes) {
      EXPECT_EQ(results, std::vector<int32_t>(3, Ok));
      EXPECT_TRUE(reporter.problems.empty()) << reporter.Texts();
      continue;
    }
    ASSERT_EQ(reporter.problems.size(), 1u) << reporter.Texts();
    EXPECT_EQ(reporter.problems[0].text, row.text);
    EXPECT_EQ(reporter.problems[0].severity, row.severity);
    EXPECT_EQ(reader.SeverityOf(results.back()), row.severity);
  }
}

// Progress carries the run's base and total and the entry's name in the system's form; a
// false answer stops the entry, and the stop is the user's.
TEST(KitReaderHost, ProgressPassesOnAndStops) {
  TempDir dir;
  const std::string path = WriteArchiveFiles(dir, "big.q", {{"dir\\big.bin", "", Pattern(300000)}});
  for (const int stopAt : {0, 1}) {
    SCOPED_TRACE(stopAt);
    RecordingReporter reporter;
    reporter.stopAtProgress = stopAt;
    ReaderHost reader(path, reporter);
    ASSERT_EQ(reader.OpenArchive(ToCorePath(path)), Ok);
    reader.BeginEntry(reader.entries[0].name);
    reader.SetProgress(1000, 400000);
    const int32_t result = reader.DecodeNext(platform::kFileError);
    ASSERT_GT(reporter.progressCalls, 0);
    EXPECT_GE(reporter.firstDone, 1000u);
    EXPECT_EQ(reporter.lastTotal, 400000u);
    EXPECT_EQ(reporter.lastItem, ForDisplay("dir\\big.bin"));
    if (stopAt == 0) {
      EXPECT_EQ(result, Ok);
      continue;
    }
    EXPECT_EQ(result, Aborted);
    EXPECT_EQ(reader.SeverityOf(result), Severity::kStopped);
    ASSERT_EQ(reporter.problems.size(), 1u);
    EXPECT_EQ(reporter.problems[0].severity, Severity::kStopped);
  }
}

TEST(KitEntries, PatternsChooseAndUnmatchedOnesAreWarned) {
  RecordingReporter reporter;
  const std::string path = Fixture("good-three-entries.q");
  ReaderHost reader(path, reporter);
  ASSERT_EQ(reader.OpenArchive(ToCorePath(path)), Ok);
  const ChosenEntries entries = ChooseEntries(reader, {{"*.TXT", "data*", "none*"}, {"data*"}}, reporter);
  EXPECT_EQ(entries.chosen, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(entries.last, 0);
  // data* matched an entry, which the exclusion then took out: only none* is unmatched.
  ASSERT_EQ(reporter.problems.size(), 1u) << reporter.Texts();
  EXPECT_EQ(reporter.problems[0].subject, "none*");
  EXPECT_EQ(reporter.problems[0].text, "no entry matches");
  EXPECT_EQ(reporter.problems[0].severity, Severity::kWarning);
}

// The entry loop over an archive whose second entry fails its checksum: the loop ends
// there unless salvage goes on, and only the chosen entries are counted.
TEST(KitEntries, LoopWithSalvageAndItsOutcomes) {
  struct Row {
    const char* what;
    std::vector<std::string> includes;
    bool keepGoing;
    std::vector<EntryState> states;
    int ok, damaged, notReached;
    bool checksumMismatch;
  };
  using S = EntryState;
  const Row rows[] = {
      {"all, stopping", {}, false, {S::kOk, S::kDamaged, S::kNotReached}, 1, 1, 1, true},
      {"all, salvaging", {}, true, {S::kOk, S::kDamaged, S::kOk}, 2, 1, 0, true},
      {"last only, stopping", {"setup.ini"}, false, {S::kOk, S::kDamaged, S::kNotReached}, 0, 0, 1,
       false},
      {"last only, salvaging", {"setup.ini"}, true, {S::kOk, S::kDamaged, S::kOk}, 1, 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RecordingReporter reporter;
    const std::string path = Fixture("bad-checksum.q");
    ReaderHost reader(path, reporter);
    ASSERT_EQ(reader.OpenArchive(ToCorePath(path)), Ok);
    const ChosenEntries entries = ChooseEntries(reader, {row.includes, {}}, reporter);
    WorstSeverity worst;
    int handled = 0;
    const std::vector<EntryOutcome> outcomes =
        RunEntries(reader, entries, row.keepGoing, worst, [&](int32_t, const ArchiveEntry&, EntryOutcome&) {
          ++handled;
          return DecodeInto(reader, platform::kFileError, worst);
        });
    std::vector<EntryState> states;
    for (const EntryOutcome& outcome : outcomes) states.push_back(outcome.state);
    EXPECT_EQ(states, row.states);
    for (const EntryOutcome& outcome : outcomes)
      EXPECT_EQ(outcome.volume, outcome.state == S::kNotReached ? 0 : 1);
    const OutcomeCounts counts = CountOutcomes(entries, outcomes);
    EXPECT_EQ(counts.Of(S::kOk), row.ok);
    EXPECT_EQ(counts.Of(S::kDamaged), row.damaged);
    EXPECT_EQ(counts.Of(S::kNotReached), row.notReached);
    EXPECT_EQ(counts.Chosen(), row.includes.empty() ? 3 : 1);
    EXPECT_EQ(counts.checksumMismatch, row.checksumMismatch);
    EXPECT_EQ(handled, row.ok + row.damaged);  // the chosen entries the loop reached
    EXPECT_TRUE(worst.AtLeast(Severity::kError));
    EXPECT_EQ(reporter.problems.size(), 1u) << reporter.Texts();  // the mismatch, once
  }
}

// A folder gives every archive below it, each with a folder of its own below the
// destination; a plain path gives itself; an empty folder gives nothing, said once.
TEST(KitArchiveInput, FoldersAndPlainArchives) {
  TempDir dir;
  WriteArchiveFiles(dir, "in\\b\\second.bin", {{"x.txt", "", Pattern(10)}});
  WriteArchiveFiles(dir, "in\\a\\first.q", {{"y.txt", "", Pattern(10)}});
  dir.Write("in\\notes.txt", Bytes{'h', 'i', '\n', 0, 0, 0, 0, 0, 0});
  fs::create_directories(dir.Native("empty"));

  RecordingReporter reporter;
  ArchiveInput folder;
  ASSERT_TRUE(folder.Resolve(UserPath(dir, "in"), reporter));
  EXPECT_TRUE(folder.Contained());
  ASSERT_EQ(folder.Archives().size(), 2u);
  EXPECT_EQ(folder.Archives()[0].folder, "a/first.q");
  EXPECT_EQ(folder.Archives()[1].folder, "b/second.bin");
  EXPECT_EQ(folder.Archives()[0].display, (dir.Native("in") / "a/first.q").string());
  EXPECT_TRUE(reporter.problems.empty()) << reporter.Texts();

  ArchiveInput plain;
  ASSERT_TRUE(plain.Resolve(UserPath(dir, "in/a/first.q"), reporter));
  EXPECT_FALSE(plain.Contained());
  ASSERT_EQ(plain.Archives().size(), 1u);
  EXPECT_EQ(plain.Archives()[0].folder, "");
  EXPECT_TRUE(plain.SettingsFor(ReaderSettings()).askForVolumes);

  ArchiveInput empty;
  EXPECT_FALSE(empty.Resolve(UserPath(dir, "empty"), reporter));
  ASSERT_EQ(reporter.problems.size(), 1u);
  EXPECT_EQ(reporter.problems[0].subject, UserPath(dir, "empty"));
  EXPECT_EQ(reporter.problems[0].text, "a folder that holds no archive of this kind");
}

// The volumes as stored: beside the first while they follow, then in the volume folder.
TEST(KitArchiveInput, VolumesBesideTheFirstOrInTheVolumeFolder) {
  TempDir dir;
  const std::string first = WriteThreeVolumes(dir);
  fs::create_directories(dir.Native("other"));
  fs::rename(dir.Native("set.003"), dir.Native("other/set.003"));
  RecordingReporter reporter;
  ArchiveInput input;
  ASSERT_TRUE(input.Resolve(first, reporter));
  const FoundArchive& archive = input.Archives()[0];
  const std::vector<VolumeFile> beside = input.Volumes(archive, "");
  ASSERT_EQ(beside.size(), 2u);
  EXPECT_EQ(beside[1].name, UserPath(dir, "set.002"));
  EXPECT_EQ(beside[1].size, fs::file_size(dir.Native("set.002")));
  const std::vector<VolumeFile> all = input.Volumes(archive, UserPath(dir, "other"));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(Slashed(all[2].name), Slashed(UserPath(dir, "other/set.003")));
  EXPECT_EQ(all[2].size, fs::file_size(dir.Native("other/set.003")));
}

// The loop over an input: each archive that opens is handed on; one that does not is
// reported and counts, and the run goes on.
TEST(KitArchiveInput, ForEachArchiveHandsOnWhatOpens) {
  TempDir dir;
  WriteArchiveFiles(dir, "in\\good.q", {{"a.txt", "", Pattern(10)}});
  // A header the reader takes, then nothing: found in the folder, but it does not open.
  dir.Write("in\\short.q", Bytes{'D', 'S', 0, 90, 1, 0, 12, 0});
  RecordingReporter reporter;
  std::vector<std::string> handed;
  const WorstSeverity worst =
      ForEachArchive(UserPath(dir, "in"), ReaderSettings(), reporter,
                     [&](ReaderHost& reader, const FoundArchive& archive, const ArchiveInput&,
                         WorstSeverity&) {
                       handed.push_back(archive.folder);
                       EXPECT_EQ(reader.entryCount, 1);
                     });
  EXPECT_EQ(handed, std::vector<std::string>{"good.q"});
  EXPECT_TRUE(worst.AtLeast(Severity::kError));
  EXPECT_EQ(reporter.problems.size(), 1u) << reporter.Texts();
}

// Extraction's own problems: what the overwrite decision keeps, a stop at its question,
// names that would leave the destination, and a damaged entry's bytes kept aside.
TEST(KitExtract, OverwriteDecisionsRefusalsAndDamagedEntries) {
  struct Row {
    const char* what;
    const char* fixture;
    OverwritePolicy policy;
    char answer;        // to an overwrite question ('q': stop)
    bool keepDamaged;
    const char* existing;  // a file already at the destination, or null
    std::vector<std::string> files;  // what the destination holds afterwards
    size_t problems;
    const char* text;  // of the first problem
    bool stopped;
  };
  const Row rows[] = {
      {"kept", "good-three-entries.q", OverwritePolicy::kNever, 0, false, "readme.txt",
       {"data.bin", "readme.txt", "setup.ini"}, 1, "exists, not replaced", false},
      {"replaced", "good-three-entries.q", OverwritePolicy::kAlways, 0, false, "readme.txt",
       {"data.bin", "readme.txt", "setup.ini"}, 0, "", false},
      {"stopped at the question", "good-three-entries.q", OverwritePolicy::kAsk, 'q', false,
       "readme.txt", {"readme.txt"}, 0, "", true},
      {"damaged kept aside", "bad-checksum.q", OverwritePolicy::kNever, 0, true, nullptr,
       {"data.bin.damaged", "readme.txt"}, 1, "checksum mismatch", false},
      {"damaged left out", "bad-checksum.q", OverwritePolicy::kNever, 0, false, nullptr,
       {"readme.txt"}, 1, "checksum mismatch", false},
      // Every name of tests/files/README.md but sub\good.txt: unlike the core's Extract,
      // which drops the leading '\' of \evil3.txt, a leading separator is refused here.
      {"climbing names refused", "bad-escape-names.q", OverwritePolicy::kNever, 0, false, nullptr,
       {"sub/good.txt"}, 7, kClimbingRefused, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    if (row.existing) dir.Write(std::string("out\\") + row.existing, Bytes{'o', 'l', 'd'});
    RecordingReporter reporter;
    const std::string path = Fixture(row.fixture);
    ReaderHost reader(path, reporter);
    ASSERT_EQ(reader.OpenArchive(ToCorePath(path)), Ok);
    OverwriteDecider decider(row.policy, true, [&](const std::string&) { return row.answer; });
    ExtractSettings settings;
    settings.destDir = UserPath(dir, "out");
    settings.keepDamaged = row.keepDamaged;
    EntryExtractor extractor(reader, settings, decider, reporter);
    WorstSeverity worst;
    ChosenEntries all;
    all.chosen.assign(static_cast<size_t>(reader.entryCount), true);
    all.last = reader.entryCount - 1;
    RunEntries(reader, all, false, worst,
               [&](int32_t, const ArchiveEntry& entry, EntryOutcome& outcome) {
                 return extractor.Extract(entry, worst, outcome);
               });

    std::vector<std::string> files;
    std::error_code code;
    const fs::path out = dir.Native("out");
    for (fs::recursive_directory_iterator it(out, code), end; !code && it != end; it.increment(code))
      if (it->is_regular_file()) files.push_back(it->path().lexically_relative(out).generic_string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, row.files);  // no temporary file left
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Native("")), fs::directory_iterator()), 1)
        << "something was written beside the destination";

    const bool replaced =
        row.existing && fs::file_size(dir.Native(std::string("out/") + row.existing)) != 3;
    EXPECT_EQ(replaced, row.existing && row.policy == OverwritePolicy::kAlways);
    EXPECT_EQ(worst.AtLeast(Severity::kStopped), row.stopped);
    ASSERT_EQ(reporter.problems.size(), row.problems) << reporter.Texts();
    if (row.problems > 0) {
      EXPECT_EQ(reporter.problems[0].text, row.text);
    }
  }
}

}  // namespace

// The create side of the kit below qarc c and qarc media: the window chosen for the
// input, and the archive written from files with every failure handed back as a problem
// and nothing left on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/unit/case_trace.h"
#include "tests/unit/test_support.h"
#include "tools/kit/create/write_archive.h"
#include "tools/kit/report.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

TEST(KitCreate, TheWindowIsTheSmallestThatHoldsAllInput) {
  const struct {
    uint64_t bytes;
    int bits;
  } cases[] = {{0, 10}, {1024, 10}, {1025, 11}, {65536, 16}, {65537, 17},
               {uint64_t{1} << 21, 21}, {(uint64_t{1} << 21) + 1, 21}, {uint64_t{1} << 40, 21}};
  for (const auto& c : cases) {
    CASE_TRACE(c.bytes);
    EXPECT_EQ(BestWindowBits(c.bytes), c.bits);
  }
}

// A reporter that stops the work at its first progress report.
class StoppingReporter : public QuietReporter {
 public:
  bool Progress(uint64_t, uint64_t, const std::string&) override { return false; }
};

// The file as an input of the writer, with its size as found now.
InputFile Input(const TempDir& dir, const std::string& name) {
  const fs::path path = dir.Native(name);
  return {path.string(), name, fs::file_size(path), 0};
}

// The names in dir, for telling what a failed write left behind.
std::vector<std::string> Listing(const TempDir& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.Native("")))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(KitCreate, AFailedWriteIsAProblemAndLeavesNothing) {
  const struct {
    const char* what;
    // Changes the inputs (a.txt of 3000 bytes) or the place before the write.
    std::function<void(const TempDir&, std::vector<InputFile>&)> arrange;
    bool stop;           // the reporter answers its first progress report with false
    const char* subject;  // "archive" (the shown name) or "a.txt" (the input's path)
    std::string ending;   // of the problem's text
    Severity severity;
  } cases[] = {
      {"no files", [](const TempDir&, std::vector<InputFile>& files) { files.clear(); }, false,
       "archive", "no files to store", Severity::kError},
      {"a folder in the archive's place",
       [](const TempDir& dir, std::vector<InputFile>&) { fs::create_directory(dir.Native("out.q")); },
       false, "archive", "; nothing written", Severity::kError},
      {"stopped", [](const TempDir&, std::vector<InputFile>&) {}, true, "archive",
       "stopped; nothing written", Severity::kStopped},
      {"an input shorter than found",
       [](const TempDir&, std::vector<InputFile>& files) { files[0].size += 10; }, false, "a.txt",
       "shrank while it was read; nothing written", Severity::kError},
      {"an input gone", [](const TempDir& dir, std::vector<InputFile>&) { fs::remove(dir.Native("a.txt")); },
       false, "a.txt", "cannot read; nothing written", Severity::kError},
  };
  for (const auto& c : cases) {
    CASE_TRACE(c.what);
    TempDir dir;
    dir.Write("a.txt", testsupport::Bytes(3000, 'a'));
    std::vector<InputFile> files = {Input(dir, "a.txt")};
    c.arrange(dir, files);
    const std::vector<std::string> before = Listing(dir);
    ArchiveJob job;
    job.archive = dir.Native("out.q").string();
    job.shownName = "shown.q";
    StoppingReporter stopping;
    QuietReporter quiet;
    Reporter& reporter = c.stop ? static_cast<Reporter&>(stopping) : quiet;
    const ArchiveOutcome outcome = WriteArchiveFromFiles(files, job, reporter);
    ASSERT_FALSE(outcome.Written());
    const Problem& problem = outcome.failure[0];
    const bool aboutArchive = c.subject == std::string("archive");
    EXPECT_EQ(problem.subject, aboutArchive ? "shown.q" : dir.Native("a.txt").string());
    ASSERT_GE(problem.text.size(), c.ending.size());
    EXPECT_EQ(problem.text.substr(problem.text.size() - c.ending.size()), c.ending) << problem.text;
    EXPECT_EQ(problem.severity, c.severity);
    EXPECT_EQ(Listing(dir), before);
  }
}

TEST(KitCreate, AFileThatGrewIsStoredAsFoundWithAWarning) {
  TempDir dir;
  dir.Write("a.txt", testsupport::Bytes(3000, 'a'));
  std::vector<InputFile> files = {Input(dir, "a.txt")};
  files[0].size = 1000;  // found when it was shorter
  ArchiveJob job;
  job.archive = dir.Native("out.q").string();
  QuietReporter reporter;
  const ArchiveOutcome outcome = WriteArchiveFromFiles(files, job, reporter);
  ASSERT_TRUE(outcome.Written());
  EXPECT_EQ(outcome.inputBytes, 1000u);
  ASSERT_TRUE(reporter.HadProblem());
  EXPECT_EQ(reporter.Worst(), Severity::kWarning);
  EXPECT_EQ(reporter.Last().subject, files[0].path);
  EXPECT_EQ(reporter.Last().text, "grew while it was read; stored as it was before");
  EXPECT_TRUE(fs::is_regular_file(dir.Native("out.q")));
}

}  // namespace

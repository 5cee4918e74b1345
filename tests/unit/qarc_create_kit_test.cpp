// The create side of the kit below qarc c and qarc media: the window chosen for the
// input, and the archive written from files with every failure handed back as a problem
// and nothing left on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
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


// A reporter that changes the input once the writer has coded some of it, while the file
// is still being read (it is larger than the writer reads ahead).
class ChangingReporter : public QuietReporter {
 public:
  explicit ChangingReporter(std::function<void()> change) : change_(std::move(change)) {}
  bool Progress(uint64_t done, uint64_t, const std::string&) override {
    if (done > 0 && change_) std::exchange(change_, nullptr)();
    return true;
  }

 private:
  std::function<void()> change_;
};

TEST(KitCreate, AFileChangedWhileReadIsCaught) {
  constexpr size_t kSize = 8 << 20;
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool written;
    std::string text;  // the last problem's
    Severity severity;
  } cases[] = {
      {"rewritten in place at the same size",
       [](const fs::path& path) {
         std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
         out.write("changed", 7);
       },
       false, "changed while it was read; nothing written", Severity::kError},
      {"cut short", [](const fs::path& path) { fs::resize_file(path, 1000); }, false,
       "shrank while it was read; nothing written", Severity::kError},
      {"added to at its end",
       [](const fs::path& path) {
         std::ofstream out(path, std::ios::binary | std::ios::app);
         out.write("more", 4);
       },
       true, "grew while it was read; stored as it was before", Severity::kWarning},
  };
  for (const auto& c : cases) {
    CASE_TRACE(c.what);
    TempDir dir;
    testsupport::Bytes bytes(kSize);
    for (size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    dir.Write("a.txt", bytes);
    const fs::path path = dir.Native("a.txt");
    std::vector<InputFile> files = {Input(dir, "a.txt")};
    ArchiveJob job;
    job.archive = dir.Native("out.q").string();
    ChangingReporter reporter([&] {
      c.change(path);
      // A rewrite within the file system's clock tick keeps the time: it is moved on.
      fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(10));
    });
    const ArchiveOutcome outcome = WriteArchiveFromFiles(files, job, reporter);
    ASSERT_EQ(outcome.Written(), c.written);
    const Problem& problem = c.written ? reporter.Last() : outcome.failure.at(0);
    EXPECT_EQ(problem.subject, path.string());
    EXPECT_EQ(problem.text, c.text);
    EXPECT_EQ(problem.severity, c.severity);
    EXPECT_EQ(fs::exists(dir.Native("out.q")), c.written);
  }
}

}  // namespace

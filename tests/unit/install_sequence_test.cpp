// The install sequence over a recording fake of its system operations: the paths it
// composes, which extractions it makes and in what order, the start of the installer, and
// the wait with its peeks and its bound in time. The real calls are exercised under Wine (e2e).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/install_sequence.h"
#include "tests/unit/case_trace.h"

namespace {

// What the fake system answers and what it was asked, in order.
struct FakeSystem {
  std::string currentDir = "C:\\SETUP";
  bool currentDirFails = false;
  std::string windowsDir = "C:\\WINDOWS";
  uint32_t windowsBufferSize = 0;  // the size the sequence asked with
  uint32_t versionWord = 0x0000000A;
  int32_t extractResult = 1;
  std::vector<int32_t> extractResults;  // per call when not empty
  bool startResult = true;
  // removeFile fails this many times before it succeeds; -1: never succeeds.
  int64_t removeFailures = 0;
  // processHasEnded answers false this many times, then true; -1: never true.
  int64_t runningChecks = -1;
  // When set, removeFile fails while the installer runs and then for holdAfterEndUs
  // (-1: for ever) after processHasEnded first said so, instead of removeFailures times:
  // another process holds the file open for a while after the installer ended.
  bool holdAfterEnd = false;
  int64_t holdAfterEndUs = 0;

  // The tick counter: clockUs advances by usPerAttempt at every deletion attempt, and
  // milliseconds() reads it as whole milliseconds from firstTickMs on, wrapping at 2^32.
  int64_t clockUs = 0;
  int64_t usPerAttempt = 0;
  uint32_t firstTickMs = 0;
  int64_t endedAtUs = -1;  // the clock when processHasEnded first answered true

  std::vector<std::string> calls;
  bool keepLog = true;  // off for the long waits, where only the counts matter
  int64_t removeAttempts = 0;
  int64_t peeks = 0;
};

FakeSystem* fake = nullptr;

void Log(const std::string& line) {
  if (fake->keepLog) fake->calls.push_back(line);
}

// GetCurrentDirectoryA / GetWindowsDirectoryA: the length when the text and its NUL fit,
// else the size needed and nothing written.
uint32_t Answer(const std::string& text, char* buffer, uint32_t size) {
  if (text.size() + 1 > size) return static_cast<uint32_t>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<uint32_t>(text.size());
}

uint32_t FakeCurrentDirectory(char* buffer, uint32_t size) {
  return fake->currentDirFails ? 0 : Answer(fake->currentDir, buffer, size);
}
uint32_t FakeWindowsDirectory(char* buffer, uint32_t size) {
  fake->windowsBufferSize = size;
  return Answer(fake->windowsDir, buffer, size);
}
uint32_t FakeVersionWord() { return fake->versionWord; }
int32_t FakeExtract(const char* archivePath, const char* destDir, const char* fileName) {
  const size_t index = fake->calls.size();
  Log(std::string("extract ") + archivePath + " | " + destDir + " | " + fileName);
  if (fake->extractResults.empty()) return fake->extractResult;
  return fake->extractResults[index % fake->extractResults.size()];
}
bool FakeStart(const char* applicationName, char* commandLine, int showState) {
  Log(std::string("start ") + applicationName + " | " + commandLine + " | " +
      std::to_string(showState));
  return fake->startResult;
}
bool FakeProcessHasEnded() {
  if (fake->runningChecks < 0) return false;
  if (fake->runningChecks == 0) {
    if (fake->endedAtUs < 0) fake->endedAtUs = fake->clockUs;
    return true;
  }
  --fake->runningChecks;
  return false;
}
uint32_t FakeMilliseconds() {
  return static_cast<uint32_t>(fake->firstTickMs + static_cast<uint64_t>(fake->clockUs / 1000));
}
void FakeTouch(const char* path) { Log(std::string("touch ") + path); }
bool FakeRemove(const char* path) {
  ++fake->removeAttempts;
  fake->clockUs += fake->usPerAttempt;
  Log(std::string("remove ") + path);
  if (fake->holdAfterEnd) {
    if (fake->endedAtUs < 0 || fake->holdAfterEndUs < 0) return false;
    return fake->clockUs >= fake->endedAtUs + fake->holdAfterEndUs;
  }
  if (fake->removeFailures < 0) return false;
  if (fake->removeFailures == 0) return true;
  --fake->removeFailures;
  return false;
}
void FakePeek() {
  ++fake->peeks;
  Log("peek");
}

class InstallSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &system;
    sequencePlatform = {FakeCurrentDirectory, FakeWindowsDirectory, FakeVersionWord,
                        FakeExtract,          FakeStart,            FakeProcessHasEnded,
                        FakeTouch,            FakeRemove,           FakePeek,
                        FakeMilliseconds};
    // Stale text from an earlier test must not pass for a freshly composed path.
    std::memset(&bootstrapPaths, 'Z', sizeof bootstrapPaths);
  }
  void TearDown() override {
    sequencePlatform = DefaultSequencePlatform();
    fake = nullptr;
  }

  FakeSystem system;
};

// ---- Paths ---------------------------------------------------------------------------

struct PathCase {
  const char* what;
  std::string currentDir;  // "<fail>": the directory cannot be read
  std::string windowsDir;
  std::string sourceDir, systemDir, installerPath, archivePath, commandLine;
};

std::string Dir(size_t length) {  // "C:\" followed by 'd' up to length characters
  return "C:\\" + std::string(length - 3, 'd');
}

std::vector<PathCase> PathCases() {
  const std::string win = "C:\\WINDOWS";
  const std::string setup = win + "\\install.exe";
  return {
      {"drive root", "A:\\", win, "A:", win + "\\system32", setup, "A:\\install.q",
       setup + " A:"},
      {"plain directory", "C:\\SETUP", win, "C:\\SETUP", win + "\\system32", setup,
       "C:\\SETUP\\install.q", setup + " C:\\SETUP"},
      {"blanks stay unquoted", "D:\\My Disk\\Set Up", win, "D:\\My Disk\\Set Up",
       win + "\\system32", setup, "D:\\My Disk\\Set Up\\install.q",
       setup + " D:\\My Disk\\Set Up"},
      {"Windows directory is a drive root", "C:\\SETUP", "C:\\", "C:\\SETUP",
       "C:\\\\system32", "C:\\\\install.exe", "C:\\SETUP\\install.q",
       "C:\\\\install.exe C:\\SETUP"},
      {"current directory unreadable", "<fail>", win, "", win + "\\system32", setup,
       "\\install.q", setup + " "},
      {"current directory of 255 characters", Dir(255), win, "", win + "\\system32", setup,
       "\\install.q", setup + " "},
      {"current directory of 300 characters", Dir(300), win, "", win + "\\system32", setup,
       "\\install.q", setup + " "},
      // 254 is taken, but neither the archive path nor the command line fits then.
      {"current directory of 254 characters", Dir(254), win, Dir(254), win + "\\system32",
       setup, "", ""},
      // 245 + "\install.q" is exactly 255; one more does not fit.
      {"archive path of 255 characters", Dir(245), win, Dir(245), win + "\\system32", setup,
       Dir(245) + "\\install.q", ""},
      {"archive path of 256 characters", Dir(246), win, Dir(246), win + "\\system32", setup,
       "", ""},
      // 22 + 1 + 232 = 255 fits; 233 does not.
      {"command line of 255 characters", Dir(232), win, Dir(232), win + "\\system32", setup,
       Dir(232) + "\\install.q", setup + " " + Dir(232)},
      {"command line of 256 characters", Dir(233), win, Dir(233), win + "\\system32", setup,
       Dir(233) + "\\install.q", ""},
      // 243 + "\install.exe" is exactly 255; the system directory needs only 252.
      {"installer path of 255 characters", "A:\\", Dir(243), "A:", Dir(243) + "\\system32",
       Dir(243) + "\\install.exe", "A:\\install.q", ""},
      {"installer path of 256 characters", "A:\\", Dir(244), "A:", Dir(244) + "\\system32",
       "", "A:\\install.q", ""},
      {"system directory of 256 characters", "A:\\", Dir(247), "A:", "", "", "A:\\install.q",
       ""},
      // 254 characters fit the 255-character buffer; 255 do not.
      {"Windows directory of 254 characters", "A:\\", Dir(254), "A:", "", "",
       "A:\\install.q", ""},
  };
}

TEST_F(InstallSequenceTest, BuildsEveryPathFromTheTwoDirectories) {
  for (const PathCase& row : PathCases()) {
    CASE_TRACE(row.what);
    system.currentDirFails = row.currentDir == "<fail>";
    system.currentDir = row.currentDir;
    system.windowsDir = row.windowsDir;
    BuildBootstrapPaths();
    EXPECT_EQ(bootstrapPaths.sourceDir, row.sourceDir);
    EXPECT_EQ(bootstrapPaths.windowsDir, row.windowsDir);
    EXPECT_EQ(bootstrapPaths.systemDir, row.systemDir);
    EXPECT_EQ(bootstrapPaths.installerPath, row.installerPath);
    EXPECT_EQ(bootstrapPaths.archivePath, row.archivePath);
    EXPECT_EQ(bootstrapPaths.commandLine, row.commandLine);
    EXPECT_EQ(system.windowsBufferSize, 255u);
  }
}

TEST_F(InstallSequenceTest, WindowsDirectoryThatDoesNotFitLeavesEveryDependentPathEmpty) {
  system.currentDir = "A:\\";
  system.windowsDir = Dir(255);
  BuildBootstrapPaths();
  EXPECT_STREQ(bootstrapPaths.windowsDir, "");
  EXPECT_STREQ(bootstrapPaths.systemDir, "");
  EXPECT_STREQ(bootstrapPaths.installerPath, "");
  EXPECT_STREQ(bootstrapPaths.commandLine, "");
  EXPECT_STREQ(bootstrapPaths.archivePath, "A:\\install.q");
}

TEST_F(InstallSequenceTest, StripTrailingBackslashRemovesOneByteAtMost) {
  const struct {
    const char* text;
    const char* expected;
  } rows[] = {
      {"A:\\", "A:"},
      {"C:\\SETUP", "C:\\SETUP"},
      {"C:\\SETUP\\\\", "C:\\SETUP\\"},
      {"\\", ""},
      {"", ""},
      // The last byte is looked at, not the last character: a double-byte character
      // whose second byte is 0x5C loses that byte.
      {"C:\\\x83\x5C", "C:\\\x83"},
  };
  for (const auto& row : rows) {
    char text[16];
    std::strcpy(text, row.text);
    StripTrailingBackslash(text);
    EXPECT_STREQ(text, row.expected) << "from \"" << row.text << "\"";
  }
}

// ---- The sequence ------------------------------------------------------------------------

TEST_F(InstallSequenceTest, VersionBitChoosesTheExtractionsInOrder) {
  const std::string archive = "extract C:\\SETUP\\install.q | ";
  const std::vector<std::string> installers = {
      archive + "C:\\WINDOWS | install.exe",
      archive + "C:\\WINDOWS | qxuninst.exe",
      "start C:\\WINDOWS\\install.exe | C:\\WINDOWS\\install.exe C:\\SETUP | 5",
  };
  std::vector<std::string> withLibraries = {
      archive + "C:\\WINDOWS\\system32 | mfc30.dll",
      archive + "C:\\WINDOWS\\system32 | msvcrt20.dll",
  };
  withLibraries.insert(withLibraries.end(), installers.begin(), installers.end());
  const struct {
    uint32_t versionWord;
    bool ntFamily;
  } rows[] = {
      {0x0000000A, true},   // major 10
      {0x23F00206, true},   // build number bits below the top one do not matter
      {0x7FFFFFFF, true},
      {0x80000004, false},  // the 95 family
      {0xC0000A03, false},
      {0x80000000, false},
  };
  for (const auto& row : rows) {
    CASE_TRACE(testing::Message() << std::hex << row.versionWord);
    system.versionWord = row.versionWord;
    system.calls.clear();
    EXPECT_EQ(IsWindowsNtFamily(), row.ntFamily);
    EXPECT_TRUE(InstallSequence());
    EXPECT_EQ(system.calls, row.ntFamily ? withLibraries : installers);
  }
}

TEST_F(InstallSequenceTest, EveryStepRunsWhateverTheResults) {
  // Each of the sixteen combinations of extraction results, with a start that fails and
  // one that succeeds: the four extractions and the start always happen.
  for (int startWorks = 0; startWorks < 2; ++startWorks) {
    for (int mask = 0; mask < 16; ++mask) {
      CASE_TRACE(testing::Message() << "results " << mask << " start " << startWorks);
      system.calls.clear();
      system.extractResults = {mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1};
      system.startResult = startWorks != 0;
      EXPECT_EQ(InstallSequence(), startWorks != 0);
      ASSERT_EQ(system.calls.size(), 5u);
      EXPECT_EQ(system.calls[4].rfind("start ", 0), 0u);
    }
  }
}

TEST_F(InstallSequenceTest, StepsThatNeedAnEmptyPathDoNothing) {
  const std::string win = "C:\\WINDOWS";
  const struct {
    const char* what;
    std::string currentDir, windowsDir;
    std::vector<std::string> names;  // extracted, in order
    bool started;
  } rows[] = {
      {"no archive path, no command line", Dir(250), win, {}, false},
      {"archive path but no command line", Dir(240), win,
       {"mfc30.dll", "msvcrt20.dll", "install.exe", "qxuninst.exe"}, false},
      {"no installer path", "A:\\", Dir(245), {"mfc30.dll", "msvcrt20.dll"}, false},
      {"no system directory", "A:\\", Dir(250), {}, false},
      {"no Windows directory", "A:\\", Dir(260), {}, false},
      {"unreadable current directory", "<fail>", win,
       {"mfc30.dll", "msvcrt20.dll", "install.exe", "qxuninst.exe"}, true},
  };
  for (const auto& row : rows) {
    CASE_TRACE(row.what);
    system.calls.clear();
    system.currentDirFails = row.currentDir == "<fail>";
    system.currentDir = row.currentDir;
    system.windowsDir = row.windowsDir;
    EXPECT_EQ(InstallSequence(), row.started);
    std::vector<std::string> names;
    bool started = false;
    for (const std::string& call : system.calls) {
      if (call.rfind("extract ", 0) == 0) names.push_back(call.substr(call.rfind(" | ") + 3));
      if (call.rfind("start ", 0) == 0) started = true;
    }
    EXPECT_EQ(names, row.names);
    EXPECT_EQ(started, row.started);
  }
}

// ---- The wait ------------------------------------------------------------------------------

TEST_F(InstallSequenceTest, OnePeekFollowsEveryDeletionAttempt) {
  const char path[] = "C:\\WINDOWS\\install.exe";
  for (const int64_t failures : {0, 1, 6}) {
    CASE_TRACE(failures);
    system.calls.clear();
    system.removeFailures = failures;
    EXPECT_TRUE(WaitAndDeleteInstaller(path));
    std::vector<std::string> expected = {std::string("touch ") + path};
    for (int64_t i = 0; i <= failures; ++i) {
      expected.push_back(std::string("remove ") + path);
      expected.push_back("peek");
    }
    EXPECT_EQ(system.calls, expected);
  }
}

TEST_F(InstallSequenceTest, WaitHasNoBoundWhileTheInstallerRuns) {
  // Three times the bound after the end, spent while the installer still runs.
  const int64_t attempts = 3 * int64_t{kDeleteWaitAfterInstallerEndedMs} * 100;
  system.keepLog = false;
  system.usPerAttempt = 10;
  system.runningChecks = -1;
  system.removeFailures = attempts - 1;
  EXPECT_TRUE(WaitAndDeleteInstaller("C:\\WINDOWS\\install.exe"));
  EXPECT_EQ(system.removeAttempts, attempts);
  EXPECT_EQ(system.peeks, attempts);
}

TEST_F(InstallSequenceTest, WaitGoesOnForABoundedTimeAfterTheInstallerEnded) {
  const int64_t boundUs = int64_t{kDeleteWaitAfterInstallerEndedMs} * 1000;
  const int64_t forever = -1;
  const struct {
    const char* what;
    int64_t usPerAttempt;
    uint32_t firstTickMs;
    int64_t runningChecks;
    int64_t holdAfterEndUs;
    bool deleted;
  } rows[] = {
      // A fast machine makes 100000 attempts a second: the hold outlasts any count of
      // attempts that also ends a hopeless wait soon on a slow one.
      {"fast machine, file held 2 s after the end", 10, 0, 5000, 2000000, true},
      {"fast machine, file held for ever", 10, 0, 5000, forever, false},
      {"slow machine, file held 2 s after the end", 20000, 0, 50, 2000000, true},
      {"slow machine, file held for ever", 20000, 0, 50, forever, false},
      {"released at the first attempt after the end", 10, 0, 5000, 0, true},
      {"released just inside the bound", 10, 0, 5000, boundUs - 20, true},
      {"never started, file held for ever", 10, 0, 0, forever, false},
      // The tick counter wraps 1 s into the wait.
      {"counter wraps, file held for ever", 10, 0xFFFFFFFFu - 1000, 10, forever, false},
      {"counter wraps, file held 3 s", 10, 0xFFFFFFFFu - 1000, 10, 3000000, true},
  };
  for (const auto& row : rows) {
    CASE_TRACE(row.what);
    system = FakeSystem{};
    system.keepLog = false;
    system.holdAfterEnd = true;
    system.usPerAttempt = row.usPerAttempt;
    system.firstTickMs = row.firstTickMs;
    system.runningChecks = row.runningChecks;
    system.holdAfterEndUs = row.holdAfterEndUs;
    EXPECT_EQ(WaitAndDeleteInstaller("C:\\WINDOWS\\install.exe"), row.deleted);
    ASSERT_GE(system.endedAtUs, 0);
    const int64_t waitedUs = system.clockUs - system.endedAtUs;
    if (row.deleted) {
      // Deleted at the first attempt once the holder let go.
      EXPECT_GE(waitedUs, row.holdAfterEndUs);
      EXPECT_LE(waitedUs, row.holdAfterEndUs + row.usPerAttempt);
    } else {
      // The counter is read in whole milliseconds: the wait ends within one of them and
      // one attempt of the bound.
      EXPECT_GE(waitedUs, boundUs - 1000);
      EXPECT_LE(waitedUs, boundUs + 1000 + row.usPerAttempt);
    }
    // Back to back: one peek per attempt, nothing else in between.
    EXPECT_EQ(system.peeks, system.removeAttempts);
  }
}

TEST_F(InstallSequenceTest, WaitWithoutAPathTouchesNothing) {
  EXPECT_FALSE(WaitAndDeleteInstaller(""));
  EXPECT_TRUE(system.calls.empty());
}

}  // namespace

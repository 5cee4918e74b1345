// How the media side runs the signing tools: an argument vector passed as it is (no shell
// reads it), standard input empty, both outputs kept (and capped), the exit code or the
// signal told apart from a program that could not start, a program that runs past its
// time or is stopped ended with what it started rather than waited on for ever, and the
// standard streams shared when asked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/kit/media/run_program.h"

namespace {

TEST(RunProgram, KeepsBothOutputsAndTheExitCode) {
  const ProgramRun run = RunProgram({"sh", "-c", "echo to out; echo to err >&2; exit 3"}, 60);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.Succeeded());
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.out, "to out\n");
  EXPECT_EQ(run.err, "to err\n");
}

TEST(RunProgram, PassesEveryArgumentAsItIs) {
  const std::string tricky = "a b; $(touch x) `y` 'q' \"d\" * \\";
  const ProgramRun run = RunProgram({"printf", "%s|%s", tricky, ""}, 60);
  EXPECT_TRUE(run.Succeeded());
  EXPECT_EQ(run.out, tricky + "|");
}

TEST(RunProgram, GivesAnEmptyStandardInput) {
  const ProgramRun run = RunProgram({"cat"}, 60);
  EXPECT_TRUE(run.Succeeded());
  EXPECT_EQ(run.out, "");
}

TEST(RunProgram, TellsAProgramThatCannotStart) {
  for (const char* program : {"/nonexistent/signer", "no-such-program-on-path-qsetup"}) {
    SCOPED_TRACE(program);
    const ProgramRun run = RunProgram({program, "x"}, 60);
    EXPECT_FALSE(run.started);
    EXPECT_FALSE(run.Succeeded());
    EXPECT_NE(run.startProblem, "");
  }
}

TEST(RunProgram, TellsTheSignalThatEndedIt) {
  const ProgramRun run = RunProgram({"sh", "-c", "kill -TERM $$"}, 60);
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.signal, 15);
  EXPECT_FALSE(run.Succeeded());
}

TEST(RunProgram, EndsAProgramPastItsTime) {
  const ProgramRun run = RunProgram({"sleep", "60"}, 1);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.signal, 15);  // asked first
  EXPECT_FALSE(run.Succeeded());
  // One that will not end when asked is killed.
  const ProgramRun stubborn = RunProgram({"sh", "-c", "trap '' TERM; while :; do sleep 1; done"}, 1);
  EXPECT_TRUE(stubborn.timedOut);
  EXPECT_EQ(stubborn.signal, 9);
}

// True while the process runs (a zombie waiting for its parent no longer does).
bool Alive(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string field, state;
  return stat >> field >> field >> state && state != "Z" && state != "X";
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A stop ends the program and what it started in the background (a shell's children), so
// that nothing goes on changing the file after the run has given up on it; a program that
// ends by itself leaves the stop unasked.
TEST(RunProgram, StopEndsTheProgramAndWhatItStarted) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("qsetup-run-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path pids = folder / "pids";
  RunSettings settings;
  settings.stopWanted = [&] { return std::filesystem::exists(pids); };
  const ProgramRun run =
      RunProgram({"sh", "-c", "sleep 60 & echo $$ $! > \"$1.new\"; mv \"$1.new\" \"$1\"; wait", "sh", pids.string()},
                 settings);
  EXPECT_TRUE(run.stopped);
  EXPECT_FALSE(run.timedOut);
  EXPECT_FALSE(run.Succeeded());
  std::istringstream both(ReadAll(pids));
  std::string shell, sleeper;
  ASSERT_TRUE(both >> shell >> sleeper);
  EXPECT_FALSE(Alive(shell));
  bool sleeperGone = false;
  for (int i = 0; i < 50 && !sleeperGone; ++i) {
    sleeperGone = !Alive(sleeper);
    if (!sleeperGone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(sleeperGone) << "the background sleep " << sleeper << " still runs";
  std::filesystem::remove_all(folder);

  int asked = 0;
  settings.stopWanted = [&] { return ++asked > 1000000; };
  const ProgramRun quick = RunProgram({"true"}, settings);
  EXPECT_TRUE(quick.Succeeded());
}

// A program that ends while one it started holds its output open is done: the run does
// not wait for the other (which would run past the time).
TEST(RunProgram, EndsWithTheProgramNotWithWhatItLeftRunning) {
  const ProgramRun run = RunProgram({"sh", "-c", "echo done; sleep 20 & exit 0"}, 10);
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(run.Succeeded());
  EXPECT_EQ(run.out, "done\n");
}

// Shared streams: the program reads this process's standard input and writes its standard
// output (a signer's PIN prompt on the terminal); nothing is kept.
TEST(RunProgram, SharesTheStandardStreamsWhenAsked) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("qsetup-share-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "in") << "1234\n";
  const int savedIn = dup(0), savedOut = dup(1);
  const int in = open((folder / "in").c_str(), O_RDONLY);
  const int out = open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_TRUE(savedIn >= 0 && savedOut >= 0 && in >= 0 && out >= 0);
  dup2(in, 0);
  dup2(out, 1);
  RunSettings settings;
  settings.shareStandardStreams = true;
  const ProgramRun run = RunProgram({"sh", "-c", "read pin; echo \"PIN $pin\""}, settings);
  dup2(savedIn, 0);
  dup2(savedOut, 1);
  for (const int fd : {savedIn, savedOut, in, out}) close(fd);
  EXPECT_TRUE(run.Succeeded());
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadAll(folder / "out"), "PIN 1234\n");
  std::filesystem::remove_all(folder);
}

TEST(RunProgram, KeepsOnlyTheCapOfEndlessOutputAndStillEnds) {
  const ProgramRun run = RunProgram({"sh", "-c", "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2"}, 60);
  EXPECT_TRUE(run.Succeeded());
  EXPECT_EQ(run.out.size(), kMaxProgramOutput);
  EXPECT_EQ(run.err.size(), kMaxProgramOutput);
}

TEST(RunProgram, FirstLineSkipsBlankLinesAndLineEnds) {
  EXPECT_EQ(FirstLine("\n  \t\nFailed to parse PKCS#12 file \r\nsecond\n"), "Failed to parse PKCS#12 file");
  EXPECT_EQ(FirstLine("only"), "only");
  EXPECT_EQ(FirstLine(" \n\n"), "");
}

}  // namespace

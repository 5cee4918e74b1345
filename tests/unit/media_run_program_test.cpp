// How the media side runs the signing tools: an argument vector passed as it is (no shell
// reads it), standard input empty, both outputs kept (and capped), the exit code or the
// signal told apart from a program that could not start, and a program that runs past
// its time killed rather than waited on for ever.
#include <gtest/gtest.h>

#include <string>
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

TEST(RunProgram, KillsAProgramPastItsTime) {
  const ProgramRun run = RunProgram({"sleep", "60"}, 1);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.signal, 9);
  EXPECT_FALSE(run.Succeeded());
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

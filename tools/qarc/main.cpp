// qarc: lists, tests, extracts, prints and creates archives from the command line. main
// only picks the command; each command lives in its own file. Running out of memory in
// the tool's own containers, or any exception that escapes a command, ends the run with
// one line and its exit code rather than an abort.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "tools/kit/paths.h"
#include "tools/qarc/commands.h"
#include "tools/qarc/console.h"
#include "tools/qarc/terminal.h"
#include "tools/qarc/test_hooks.h"

namespace {

// Output that could not be written is a failure like any other (a listing sent to a full
// disk must not end with success): flush what stdio still holds and look at its error.
// A reader that closed the pipe early gets the failure's exit code without a message, as
// the printer leaves the same failure of an entry unsaid. Where standard output held only
// the report of work that succeeded (a disc, an archive, extracted files), the work stands:
// the lost report is a warning that says what was done, so that no one removes or redoes
// a finished result on the word of a failure.
int FinishStandardOutput(bool workSucceeded) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitOk;
  const int error = errno;
  if (error == EPIPE) return kExitFatal;
  const std::string& done = console::WorkDone();
  if (workSucceeded && !done.empty()) {
    std::fprintf(stderr, "qarc: standard output: write error%s%s%s; %s\n", error ? " (" : "",
                 error ? std::strerror(error) : "", error ? ")" : "", ForTerminal(done).c_str());
    return kExitWarning;
  }
  std::fprintf(stderr, "qarc: standard output: write error%s%s\n", error ? ": " : "",
               error ? std::strerror(error) : "");
  return kExitFatal;
}

}  // namespace

int main(int argc, char** argv) {
  console::InstallStopHandler();
  ApplyTestHooks();
  if (argc < 2) return UsageError(nullptr, "no command given");
  const std::string first = argv[1];
  if (first == "-h" || first == "--help" || first == "help") {
    PrintHelp(argc > 2 && first == "help" ? FindCommand(argv[2]) : nullptr);
    return FinishStandardOutput(false);
  }
  if (first == "--version") {
    PrintVersion();
    return FinishStandardOutput(false);
  }
  const Command* command = FindCommand(first);
  if (command == nullptr) return UsageError(nullptr, "unknown command '" + first + "'");
  // The command shows its own help (-h, --help): only it knows which options take a value.
  const Arguments args(argv + 2, argv + argc);
  ExitCode exit;
  try {
    exit.Note(command->run(args));
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "qarc: out of memory\n");
    exit.Note(kExitNoMemory);
  } catch (const std::exception& error) {
    // A last guard, not a way of reporting: each failure the commands know of is answered
    // where it is met. Whatever still escapes (a file-system error of the library) ends
    // the run with one line and the fatal code instead of an abort.
    std::fflush(stdout);
    PrintProblem({"", std::string("unexpected failure: ") + error.what()});
    exit.Note(kExitFatal);
  } catch (...) {
    std::fflush(stdout);
    PrintProblem({"", "unexpected failure"});
    exit.Note(kExitFatal);
  }
  exit.Note(FinishStandardOutput(exit.Value() < kExitFatal));
  return exit.Value();
}

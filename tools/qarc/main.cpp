// qarc: lists, tests, extracts, prints and creates archives from the command line. main
// only picks the command; each command lives in its own file. Running out of memory in
// the tool's own containers ends the run with its exit code rather than an abort.
#include <cstdio>
#include <new>
#include <string>

#include "tools/qarc/commands.h"
#include "tools/qarc/console.h"
#include "tools/qarc/test_hooks.h"

int main(int argc, char** argv) {
  console::InstallStopHandler();
  ApplyTestHooks();
  if (argc < 2) return UsageError(nullptr, "no command given");
  const std::string first = argv[1];
  if (first == "-h" || first == "--help" || first == "help") {
    return PrintHelp(argc > 2 && first == "help" ? FindCommand(argv[2]) : nullptr);
  }
  if (first == "--version") return PrintVersion();
  const Command* command = FindCommand(first);
  if (command == nullptr) return UsageError(nullptr, "unknown command '" + first + "'");
  const Arguments args(argv + 2, argv + argc);
  if (WantsHelp(args)) return PrintHelp(command);
  try {
    return command->run(args);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "qarc: out of memory\n");
    return kExitNoMemory;
  }
}

// qarc: lists, tests, extracts and creates archives from the command line. main only
// picks the command; each command lives in its own file.
#include <string>

#include "tools/qarc/commands.h"

int main(int argc, char** argv) {
  if (argc < 2) return UsageError(nullptr, "no command given");
  const Command* command = FindCommand(argv[1]);
  if (command == nullptr) return UsageError(nullptr, std::string("unknown command '") + argv[1] + "'");
  return command->run(Arguments(argv + 2, argv + argc));
}

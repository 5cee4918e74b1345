// The command table that main dispatches through, and the usage text built from it, so
// that a new command is one row here and one file of its own.
#include "tools/qarc/commands.h"

#include <cstdio>

namespace {

constexpr Command kCommands[] = {
    {"l", "qarc l ARCHIVE [--json]", RunList},
    {"t", "qarc t ARCHIVE", RunTest},
    {"x", "qarc x ARCHIVE [-d DIR] [NAME...]", RunExtract},
    {"c", "qarc c ARCHIVE FILE... [-w BITS] [-m LEVEL] [-v VOLUME_BYTES]", RunCreate},
};

}  // namespace

const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands)
    if (name == command.name) return &command;
  return nullptr;
}

int UsageError(const Command* command, const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "qarc: %s\n", problem.c_str());
  std::fprintf(stderr, "usage:\n");
  for (const Command& row : kCommands)
    if (command == nullptr || command == &row) std::fprintf(stderr, "  %s\n", row.usage);
  return kExitUsage;
}

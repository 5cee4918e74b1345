// The commands of qarc, one file each, found by name in one table so that later commands
// only add a row. Each takes the arguments after its name and returns the exit code.
#pragma once

#include <string>
#include <vector>

using Arguments = std::vector<std::string>;

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;   // the command line itself is wrong
inline constexpr int kExitFailed = 2;  // an entry failed, a volume was missing or damaged

struct Command {
  const char* name;
  const char* usage;
  int (*run)(const Arguments& args);
};

int RunList(const Arguments& args);
int RunTest(const Arguments& args);
int RunExtract(const Arguments& args);
int RunCreate(const Arguments& args);

const Command* FindCommand(const std::string& name);
// Prints problem and the usage of command (of every command when null) to standard
// error; returns kExitUsage.
int UsageError(const Command* command, const std::string& problem);

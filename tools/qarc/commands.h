// The commands of qarc, one file each, found by name in one table so that a new command
// only adds a row. Each takes the arguments after its name and returns the exit code
// (exit_codes.h).
#pragma once

#include <string>
#include <vector>

#include "tools/qarc/exit_codes.h"

using Arguments = std::vector<std::string>;

struct Command {
  const char* name;
  const char* summary;  // one line for the overview
  const char* usage;    // the synopsis
  const char* options;  // the option lines of the command's help (besides the shared)
  const char* examples;  // two or three command lines, as the manual page shows
  int (*run)(const Arguments& args);
};

int RunList(const Arguments& args);
int RunTest(const Arguments& args);
int RunExtract(const Arguments& args);
int RunExtractFlat(const Arguments& args);
int RunPrint(const Arguments& args);
int RunCreate(const Arguments& args);

// The media command, where the build has the kit's media side (cmd_media.cpp); null
// elsewhere (cmd_media_none.cpp). The table lists it after the others when it is there.
const Command* MediaCommand();

const Command* FindCommand(const std::string& name);
// Prints problem and the usage of command (of every command when null) to standard
// error; returns kExitUsage.
int UsageError(const Command* command, const std::string& problem);
// The help of one command, or the overview with the exit codes (command null), on
// standard output; returns kExitOk.
int PrintHelp(const Command* command);
int PrintVersion();

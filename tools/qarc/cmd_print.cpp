// qarc p: writes the chosen entries, one after the other, to standard output, through
// the platform layer's handle (binary on every system: no text-mode translation).
#include <cstdio>

#include "tools/qarc/cli_paths.h"
#include "tools/qarc/read_command.h"

int RunPrint(const Arguments& args) {
  ReadCommand command;
  if (const int code = ParseReadCommand(FindCommand("p"), args, {{"-x", true}}, true, command))
    return code;
  CliReader reader(command.archive, command.settings);
  if (reader.OpenArchive(ToCorePath(command.archive)) != Ok) return ExitForStatus(reader.status);
  std::vector<bool> chosen;
  int32_t last = -1;
  ExitCode exit;
  exit.Note(ChooseEntries(reader, command, chosen, last));
  const platform::FileHandle out = platform::StandardOutput();
  for (int32_t i = 0; i <= last; ++i) {
    reader.BeginEntry(reader.entries[i].name);
    const int32_t result = reader.DecodeNext(i, chosen[static_cast<size_t>(i)] ? out : platform::kFileError);
    if (result != Ok) {
      reader.Report(result);
      exit.Note(ExitForStatus(result));
      break;
    }
  }
  return exit.Value();
}

// qarc p: writes the chosen entries, one after the other, to standard output, through
// the platform layer's handle (binary on every system: no text-mode translation).
#include "tools/qarc/cli_paths.h"
#include "tools/qarc/read_command.h"

int RunPrint(const Arguments& args) {
  ReadCommand command;
  if (const int code = ParseReadCommand(FindCommand("p"), args, {}, command)) return code;
  CliReader reader(command.archive, command.settings);
  if (reader.OpenArchive(ToCorePath(command.archive)) != Ok) return reader.ExitFor(reader.status);
  std::vector<bool> chosen;
  int32_t last = -1;
  ExitCode exit;
  exit.Note(ChooseEntries(reader, command, chosen, last));
  // No progress line: standard output may be the terminal it would be drawn over.
  ProgressMeter meter(false, 0);
  const platform::FileHandle out = platform::StandardOutput();
  RunEntries(reader, chosen, last, meter, exit,
             [&](int32_t, const ArchiveEntry&) { return DecodeInto(reader, out, exit); });
  return exit.Value();
}

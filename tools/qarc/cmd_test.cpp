// qarc t: decodes every entry and verifies its checksum, writing nothing. A failure
// leaves the decoder inside that entry, so nothing after it can be checked.
#include <cstdio>

#include "tools/qarc/cli_paths.h"
#include "tools/qarc/read_command.h"

int RunTest(const Arguments& args) {
  ReadCommand command;
  if (const int code = ParseReadCommand(FindCommand("t"), args, {}, false, command)) return code;
  CliReader reader(command.archive, command.settings);
  if (reader.OpenArchive(ToCorePath(command.archive)) != Ok) return ExitForStatus(reader.status);

  uint64_t total = 0;
  for (int32_t i = 0; i < reader.entryCount; ++i) total += reader.entries[i].size;
  ProgressMeter meter(command.showProgress, total);
  reader.ShowProgressOn(&meter);
  uint64_t base = 0;
  for (int32_t i = 0; i < reader.entryCount; ++i) {
    reader.BeginEntry(reader.entries[i].name);
    reader.SetProgressBase(base);
    const int32_t result = reader.DecodeNext(i, platform::kFileError);
    if (result != Ok) {
      reader.Report(result);
      return ExitForStatus(result);
    }
    base += reader.entries[i].size;
  }
  meter.Finish();
  if (!command.options.Has("-q"))
    std::printf("%d entries OK\n", static_cast<int>(reader.entryCount));
  return kExitOk;
}

// qarc t: decodes the chosen entries (every one without patterns) and verifies their
// checksums, writing nothing. A failure leaves the decoder inside that entry, so nothing
// after it can be checked.
#include <cstdio>

#include "tools/qarc/cli_paths.h"
#include "tools/qarc/read_command.h"

int RunTest(const Arguments& args) {
  ReadCommand command;
  if (const int code = ParseReadCommand(FindCommand("t"), args, {}, command)) return code;
  CliReader reader(command.archive, command.settings);
  if (reader.OpenArchive(ToCorePath(command.archive)) != Ok) return reader.ExitFor(reader.status);
  std::vector<bool> chosen;
  int32_t last = -1;
  ExitCode exit;
  exit.Note(ChooseEntries(reader, command, chosen, last));
  ProgressMeter meter(command.showProgress, BytesUpTo(reader, last));
  int tested = 0;
  RunEntries(reader, chosen, last, meter, exit, [&](int32_t, const ArchiveEntry&) {
    if (!DecodeInto(reader, platform::kFileError, exit)) return false;
    ++tested;
    return true;
  });
  if (exit.Value() <= kExitWarning && !command.options.Has("-q"))
    std::printf("%d entr%s OK\n", tested, tested == 1 ? "y" : "ies");
  return exit.Value();
}

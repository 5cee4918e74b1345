// qarc t: decodes the chosen entries (every one without patterns) and verifies their
// checksums, writing nothing. A failure leaves the decoder inside that entry, so nothing
// after it can be checked, unless --keep-going salvages past a checksum mismatch; the
// report at the end says which entries came back.
#include <cstdio>

#include "tools/qarc/archive_input.h"
#include "tools/kit/paths.h"
#include "tools/qarc/read_command.h"

namespace {

void TestArchive(CliReader& reader, const ReadCommand& command, const FoundArchive& archive,
                 bool contained, ExitCode& exit) {
  std::vector<bool> chosen;
  int32_t last = -1;
  ExitCode own;
  own.Note(ChooseEntries(reader, command, chosen, last));
  ProgressMeter meter(command.showProgress, BytesUpTo(reader, last));
  const std::vector<EntryOutcome> outcomes =
      RunEntries(reader, chosen, last, command.keepGoing, meter, own,
                 [&](int32_t, const ArchiveEntry&) {
                   return DecodeInto(reader, platform::kFileError, own);
                 });
  const bool json = command.options.Has("--json");
  PrintEntryReport(reader, archive.display, chosen, outcomes, json, command.keepGoing, command.codePage);
  int tested = 0;
  for (int32_t i = 0; i <= last; ++i)
    if (chosen[static_cast<size_t>(i)] && outcomes[static_cast<size_t>(i)].state == EntryState::kOk)
      ++tested;
  if (!json && own.Value() <= kExitWarning && !command.options.Has("-q")) {
    if (contained) std::printf("%s: ", ForTerminal(archive.display).c_str());
    std::printf("%d entr%s OK\n", tested, tested == 1 ? "y" : "ies");
  }
  exit.Note(own.Value());
}

}  // namespace

int RunTest(const Arguments& args) {
  ReadCommand command;
  if (const int code = ParseReadCommand(FindCommand("t"), args, SalvageOptions(true), command))
    return code;
  return ForEachArchive(command.archive, command.settings,
                        [&](CliReader& reader, const FoundArchive& archive,
                            const ArchiveInput& input, ExitCode& exit) {
                          TestArchive(reader, command, archive, input.Contained(), exit);
                        });
}

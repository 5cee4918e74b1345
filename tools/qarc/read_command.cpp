// The shared front half of the reading commands: options, and the chosen entries.
#include "tools/qarc/read_command.h"

#include <cstdio>

#include "tools/qarc/cli_paths.h"
#include "tools/qarc/console.h"
#include "tools/qarc/pattern.h"

int ParseReadCommand(const Command* self, const Arguments& args,
                     std::vector<OptionSpec> extra, ReadCommand& out) {
  extra.push_back({"-x", true});
  extra.push_back({"--volume-dir", true});
  extra.push_back({"--codepage", true});
  extra.push_back({"-q", false});
  out.options = ParseOptions(args, extra);
  const ParsedOptions& options = out.options;
  if (!options.error.empty()) return UsageError(self, options.error);
  if (options.positional.empty()) return UsageError(self, "no archive given");
  if (options.Has("--codepage") && !ParseCodePage(options.Value("--codepage"), out.codePage))
    return UsageError(self, "unknown code page '" + options.Value("--codepage") + "'");
  if (options.Has("--volume-dir") && options.Value("--volume-dir").empty())
    return UsageError(self, "--volume-dir needs a folder");
  out.archive = options.positional[0];
  out.patterns.assign(options.positional.begin() + 1, options.positional.end());
  out.settings.volumeDir = options.Value("--volume-dir");
  out.settings.codePage = out.codePage;
  // Questions need a person who reads standard error and answers on standard input.
  out.settings.interactive = console::StdinIsTerminal() && console::StderrIsTerminal();
  out.showProgress = !options.Has("-q") && console::StderrIsTerminal();
  return kExitOk;
}

int ChooseEntries(const ArchiveReader& reader, const ReadCommand& command,
                  std::vector<bool>& chosen, int32_t& last) {
  EntrySelection selection(command.patterns, command.options.All("-x"), command.codePage);
  chosen.assign(static_cast<size_t>(reader.entryCount), false);
  last = -1;
  for (int32_t i = 0; i < reader.entryCount; ++i) {
    chosen[static_cast<size_t>(i)] = selection.Selects(reader.entries[i].name);
    if (chosen[static_cast<size_t>(i)]) last = i;
  }
  int code = kExitOk;
  for (const std::string& pattern : selection.Unmatched()) {
    std::fprintf(stderr, "qarc: %s: no entry matches\n", ForTerminal(pattern).c_str());
    code = kExitWarning;
  }
  return code;
}

bool DecodeInto(CliReader& reader, platform::FileHandle file, ExitCode& exit) {
  const int32_t result = reader.DecodeNext(file);
  if (result == Ok) return true;
  exit.Note(reader.ExitFor(result));
  return false;
}

uint64_t BytesUpTo(const ArchiveReader& reader, int32_t last) {
  uint64_t total = 0;
  for (int32_t i = 0; i <= last; ++i) total += reader.entries[i].size;
  return total;
}

void RunEntries(CliReader& reader, const std::vector<bool>& chosen, int32_t last,
                ProgressMeter& meter, ExitCode& exit, const ChosenEntryFn& handle) {
  reader.ShowProgressOn(&meter);
  uint64_t base = 0;
  for (int32_t i = 0; i <= last; ++i) {
    const ArchiveEntry& entry = reader.entries[i];
    reader.BeginEntry(entry.name);
    reader.SetProgressBase(base);
    const bool goOn = chosen[static_cast<size_t>(i)] ? handle(i, entry)
                                                     : DecodeInto(reader, platform::kFileError, exit);
    if (!goOn) break;
    base += entry.size;
  }
  meter.Finish();
  reader.ShowProgressOn(nullptr);
}

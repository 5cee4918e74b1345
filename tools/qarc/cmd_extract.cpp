// qarc x and qarc e: extract the chosen entries below DIR, with their stored folders (x)
// or all into DIR itself (e), through the kit's extractor (tools/kit/read/extract.h):
// temporary names renamed into place, names that would leave DIR refused, an existing
// file replaced only as the overwrite policy says, a damaged entry never under its own
// name. The questions are asked here, on the terminal. With several archives in the input
// (a folder, a disc image), each is extracted below a folder named after its path.
#include <filesystem>
#include <optional>

#include "tools/kit/read/archive_input.h"
#include "tools/kit/read/entries.h"
#include "tools/kit/read/extract.h"
#include "tools/kit/read/output_places.h"
#include "tools/qarc/console.h"
#include "tools/qarc/progress.h"
#include "tools/qarc/read_command.h"

namespace {

char AskOverwrite(const std::string& path) {
  std::string answer;
  if (!console::Ask("replace " + path + "? [y]es, [n]o, [A]ll, [N]one, [q]uit: ", answer))
    return 0;
  return answer.empty() ? '?' : answer[0];
}

OverwritePolicy PolicyFrom(const ParsedOptions& options) {
  if (options.Has("-n")) return OverwritePolicy::kNever;
  if (options.Has("-o") || options.Has("-y")) return OverwritePolicy::kAlways;
  return OverwritePolicy::kAsk;
}

ExtractSettings SettingsFor(const ReadCommand& command, const FoundArchive& archive, bool flat) {
  ExtractSettings settings;
  settings.destDir = command.options.Value("-d");
  if (!archive.folder.empty())
    settings.destDir =
        (std::filesystem::path(settings.destDir) / std::filesystem::path(archive.folder)).string();
  settings.flat = flat;
  settings.page = command.codePage;
  settings.localTime = command.options.Has("--local-time");
  settings.keepDamaged = command.options.Has("--keep-damaged");
  return settings;
}

void ExtractArchive(ReaderHost& reader, const ReadCommand& command, EntrySelection& selection,
                    const FoundArchive& archive, const ArchiveInput& input, bool flat,
                    TerminalReporter& reporter, WorstSeverity& worst) {
  const ChosenEntries entries = ChooseEntries(reader, selection);
  const ExtractSettings settings = SettingsFor(command, archive, flat);
  // Before the first entry is decoded: no output may land on what the run reads.
  if (const std::optional<Problem> clash =
          CheckOutputPlaces(reader, entries, settings, InputsOf(input, command.settings.volumeDir))) {
    reporter.Report(*clash);
    worst.Note(clash->severity);
    return;
  }
  ProgressMeter meter(command.showProgress, BytesUpTo(reader, entries.last));
  OverwriteDecider decider(PolicyFrom(command.options), command.interactive,
                           [&meter](const std::string& path) {
                             meter.Finish();
                             return AskOverwrite(path);
                           });
  EntryExtractor extractor(reader, settings, decider, reporter);
  reporter.ShowProgressOn(&meter);
  const std::vector<EntryOutcome> outcomes =
      RunEntries(reader, entries, command.keepGoing, worst,
                 [&](int32_t, const ArchiveEntry& entry, EntryOutcome& outcome) {
                   return extractor.Extract(entry, worst, outcome);
                 });
  meter.Finish();
  reporter.ShowProgressOn(nullptr);
  PrintEntryReport(reader, archive.display, entries, outcomes, command.options.Has("--json"),
                   command.keepGoing, command.codePage, true);
}

int Extract(const Command* self, const Arguments& args, bool flat) {
  ReadCommand command;
  std::vector<OptionSpec> extra = {{"-d", true},  {"-o", false},           {"-y", false},
                                   {"-n", false}, {"--local-time", false}, {"--keep-damaged", false}};
  for (const OptionSpec& spec : SalvageOptions(true)) extra.push_back(spec);
  if (const std::optional<int> end = ParseReadCommand(self, args, extra, command)) return *end;
  const ParsedOptions& options = command.options;
  if (options.Has("-n") && (options.Has("-o") || options.Has("-y")))
    return UsageError(self, "-n cannot go with -o or -y");
  command.settings.checkDigests = true;
  TerminalReporter reporter(command.interactive);
  EntrySelection selection = SelectionOf(command.patterns);
  const WorstSeverity worst = ForEachArchive(
      command.archive, command.settings, reporter,
      [&](ReaderHost& reader, const FoundArchive& archive, const ArchiveInput& input, WorstSeverity& run) {
        ExtractArchive(reader, command, selection, archive, input, flat, reporter, run);
      });
  ReportUnmatched(selection, reporter);
  console::NoteWorkDone("the extraction was done");
  return RunExit(reporter, worst);
}

}  // namespace

int RunExtract(const Arguments& args) { return Extract(FindCommand("x"), args, false); }
int RunExtractFlat(const Arguments& args) { return Extract(FindCommand("e"), args, true); }

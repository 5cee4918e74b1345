// qarc t: decodes the chosen entries (every one without patterns) and verifies their
// checksums, writing nothing. A failure leaves the decoder inside that entry, so nothing
// after it can be checked, unless --keep-going salvages past a checksum mismatch; the
// report at the end says which entries came back.
#include <cstdio>

#include "tools/kit/paths.h"
#include "tools/kit/read/archive_input.h"
#include "tools/kit/read/entries.h"
#include "tools/qarc/console.h"
#include "tools/qarc/progress.h"
#include "tools/qarc/read_command.h"

namespace {

void TestArchive(ReaderHost& reader, const ReadCommand& command, EntrySelection& selection,
                 const FoundArchive& archive, const ArchiveInput& input, TerminalReporter& reporter,
                 WorstSeverity& worst) {
  const ChosenEntries entries = ChooseEntries(reader, selection);
  ProgressMeter meter(command.showProgress, BytesUpTo(reader, entries.last));
  reporter.ShowProgressOn(&meter);
  WorstSeverity own;
  const std::vector<EntryOutcome> outcomes =
      RunEntries(reader, entries, command.keepGoing, own, [&](int32_t, const ArchiveEntry&, EntryOutcome&) {
        return DecodeInto(reader, platform::kFileError, own);
      });
  meter.Finish();
  reporter.ShowProgressOn(nullptr);
  const bool json = command.options.Has("--json");
  PrintEntryReport(reader, archive.display, entries, outcomes, json, command.keepGoing,
                   command.codePage, false);
  const int tested = CountOutcomes(entries, outcomes).Of(EntryState::kOk);
  if (reader.DigestListTrouble()) own.Note(Severity::kError);  // reported at the open
  // No entry chosen in an archive that has some: no "0 entries OK" over what was not
  // tested (the patterns are warned of once the input is done).
  const bool noneChosen = reader.entryCount > 0 && entries.last < 0;
  if (!json && !noneChosen && !own.AtLeast(Severity::kError) && !command.options.Has("-q")) {
    if (input.Contained()) std::printf("%s: ", ForTerminal(archive.display).c_str());
    // From a damaged image (cut short, say) the run fails whatever the entries say, and
    // what the image lost past the damage was never looked at: no OK over it.
    const std::string imageProblem = input.ImageProblem();
    if (imageProblem.empty()) {
      std::printf("%d entr%s OK\n", tested, tested == 1 ? "y" : "ies");
    } else {
      std::printf("%d entr%s checked, none damaged; not OK: %s: %s\n", tested,
                  tested == 1 ? "y" : "ies", ForTerminal(input.ImagePath()).c_str(),
                  ForTerminal(imageProblem).c_str());
    }
  }
  worst.Note(own);
}

}  // namespace

int RunTest(const Arguments& args) {
  ReadCommand command;
  if (const std::optional<int> end = ParseReadCommand(FindCommand("t"), args, SalvageOptions(true), command))
    return *end;
  command.settings.checkDigests = true;
  TerminalReporter reporter(command.interactive);
  EntrySelection selection = SelectionOf(command.patterns);
  const WorstSeverity worst = ForEachArchive(
      command.archive, command.settings, reporter,
      [&](ReaderHost& reader, const FoundArchive& archive, const ArchiveInput& input,
          WorstSeverity& run) {
        TestArchive(reader, command, selection, archive, input, reporter, run);
      });
  ReportUnmatched(selection, reporter);
  console::NoteWorkDone("the test found no damage");  // said only where the exit code agrees
  return RunExit(reporter, worst);
}

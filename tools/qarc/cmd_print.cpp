// qarc p: writes the chosen entries, one after the other, to standard output, through
// the platform layer's handle (binary on every system: no text-mode translation). With
// --keep-going each entry is first decoded into a temporary file and printed only when its
// checksum matched, so that the bytes of a damaged entry never reach the output.
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "tools/kit/files.h"
#include "tools/kit/read/archive_input.h"
#include "tools/kit/read/entries.h"
#include "tools/kit/read/entry_output.h"
#include "tools/qarc/read_command.h"

namespace {

// Copies the file at path to out; false when it cannot be read or written whole.
bool CopyToOutput(const std::string& path, platform::FileHandle out) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  char buffer[16384];
  while (in) {
    in.read(buffer, sizeof buffer);
    const auto got = static_cast<int32_t>(in.gcount());
    if (got > 0 && platform::WriteBytes(out, buffer, got) != got) return false;
  }
  return in.eof();
}

// Decodes the next entry into a temporary file and prints it if it came out right.
bool PrintChecked(ReaderHost& reader, platform::FileHandle out, Reporter& reporter,
                  WorstSeverity& worst) {
  EntryOutput held;
  std::string error;
  const std::string place = (std::filesystem::temp_directory_path() / "qarc-print").string();
  if (!held.Begin(place, error)) {
    reporter.Report({place, error, Severity::kError});
    return false;
  }
  if (!DecodeInto(reader, held.Handle(), worst)) return false;  // held discards its file
  errno = 0;
  if (!CopyToOutput(held.TemporaryPath(), out)) {
    reporter.Report({"standard output", WithReason("write error", errno), Severity::kError, errno == EPIPE});
    return false;
  }
  return true;
}

}  // namespace

int RunPrint(const Arguments& args) {
  ReadCommand command;
  if (const std::optional<int> end = ParseReadCommand(FindCommand("p"), args, SalvageOptions(false), command))
    return *end;
  command.settings.checkDigests = true;
  const platform::FileHandle out = platform::StandardOutput();
  // No progress line: standard output may be the terminal it would be drawn over.
  TerminalReporter reporter(command.interactive);
  EntrySelection selection = SelectionOf(command.patterns);
  const WorstSeverity worst = ForEachArchive(
      command.archive, command.settings, reporter,
      [&](ReaderHost& reader, const FoundArchive&, const ArchiveInput&, WorstSeverity& run) {
        const ChosenEntries entries = ChooseEntries(reader, selection);
        RunEntries(reader, entries, command.keepGoing, run, [&](int32_t, const ArchiveEntry&, EntryOutcome&) {
          return command.keepGoing ? PrintChecked(reader, out, reporter, run)
                                   : DecodeInto(reader, out, run);
        });
      });
  ReportUnmatched(selection, reporter);
  return RunExit(reporter, worst);
}

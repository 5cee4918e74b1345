// qarc p: writes the chosen entries, one after the other, to standard output, through
// the platform layer's handle (binary on every system: no text-mode translation). With
// --keep-going each entry is first decoded into a temporary file and printed only when its
// checksum matched, so that the bytes of a damaged entry never reach the output.
#include <filesystem>
#include <fstream>

#include "tools/qarc/archive_input.h"
#include "tools/kit/paths.h"
#include "tools/qarc/entry_output.h"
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
bool PrintChecked(CliReader& reader, platform::FileHandle out, ExitCode& exit) {
  EntryOutput held;
  std::string error;
  const std::string place = (std::filesystem::temp_directory_path() / "qarc-print").string();
  if (!held.Begin(place, error)) {
    std::fprintf(stderr, "qarc: %s: %s\n", ForTerminal(place).c_str(), error.c_str());
    exit.Note(kExitFatal);
    return false;
  }
  if (!DecodeInto(reader, held.Handle(), exit)) return false;  // held discards its file
  if (!CopyToOutput(held.TemporaryPath(), out)) {
    std::fprintf(stderr, "qarc: standard output: write error\n");
    exit.Note(kExitFatal);
    return false;
  }
  return true;
}

}  // namespace

int RunPrint(const Arguments& args) {
  ReadCommand command;
  if (const int code = ParseReadCommand(FindCommand("p"), args, SalvageOptions(false), command))
    return code;
  const platform::FileHandle out = platform::StandardOutput();
  return ForEachArchive(
      command.archive, command.settings,
      [&](CliReader& reader, const FoundArchive&, const ArchiveInput&, ExitCode& exit) {
        std::vector<bool> chosen;
        int32_t last = -1;
        exit.Note(ChooseEntries(reader, command, chosen, last));
        // No progress line: standard output may be the terminal it would be drawn over.
        ProgressMeter meter(false, 0);
        RunEntries(reader, chosen, last, command.keepGoing, meter, exit,
                   [&](int32_t, const ArchiveEntry&) {
                     return command.keepGoing ? PrintChecked(reader, out, exit)
                                              : DecodeInto(reader, out, exit);
                   });
      });
}

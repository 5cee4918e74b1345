// qarc x and qarc e: extract the chosen entries below DIR, with their stored folders (x)
// or all into DIR itself (e). Each file is written under a temporary name and renamed
// into place when complete (entry_output.h); an existing file is replaced only as the
// overwrite policy says. Names that would leave DIR are refused and the entry skipped.
// Entries are decoded strictly in table order, the unchosen ones into nothing. A damaged
// entry is never written under its own name: with --keep-damaged its bytes go to
// NAME.damaged beside it. With several archives in the input (a folder, a disc image),
// each is extracted below a folder named after its path.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "archive/output_files.h"
#include "tools/qarc/archive_input.h"
#include "tools/kit/paths.h"
#include "tools/qarc/console.h"
#include "tools/qarc/entry_output.h"
#include "tools/qarc/overwrite.h"
#include "tools/qarc/read_command.h"

namespace {

struct ExtractRun {
  CliReader& reader;
  bool flat;
  std::string destDir;
  CodePage codePage;
  bool localTime;
  OverwriteDecider& decider;
  ProgressMeter& meter;
  bool keepDamaged;
  ExitCode exit;

  // A message on a line of its own, below the progress line.
  void Message(const std::string& subject, const std::string& text) {
    meter.Finish();
    std::fprintf(stderr, "qarc: %s: %s\n", ForTerminal(subject).c_str(), text.c_str());
  }
};

// Why the core refused the path of storedName: a name Windows reserves (refused on
// Win32 only), else one that would leave the destination.
std::string RefusalReason(const char* storedName) {
#ifdef _WIN32
  const char* start = storedName;
  for (const char* p = storedName;; ++p) {
    if (*p == '\0' || *p == '\\' || *p == '/') {
      const bool dot = p - start == 1 && *start == '.';
      if (!dot && IsReservedWindowsName(start, p))
        return "refused: Windows reserves this name (a device, or a trailing dot or blank)";
      if (*p == '\0') break;
      start = p + 1;
    }
  }
#else
  (void)storedName;
#endif
  return "refused: the name would leave the destination folder";
}

char AskOverwrite(const std::string& path) {
  std::string answer;
  if (!console::Ask("replace " + path + "? [y]es, [n]o, [A]ll, [N]one, [q]uit: ", answer))
    return 0;
  return answer.empty() ? '?' : answer[0];
}

// The target of entry, or empty (with the reason reported) when it is not written:
// a refused name, or an existing file the policy keeps. stop is set for a quit answer.
std::string Target(ExtractRun& run, const ArchiveEntry& entry, bool& stop) {
  std::string path;
  if (!EntryOutputPath(run.destDir, entry.name, run.flat, run.codePage, path)) {
    run.Message(ForDisplay(NameForSystem(entry.name, run.codePage)), RefusalReason(entry.name));
    run.exit.Note(kExitFatal);
    return "";
  }
  std::error_code code;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, code))) return path;
  switch (run.decider.Decide(path)) {
    case OverwriteAction::kReplace:
      return path;
    case OverwriteAction::kKeep:
      run.Message(path, "exists, not replaced");
      run.exit.Note(kExitWarning);
      return "";
    case OverwriteAction::kStop:
      stop = true;
      return "";
  }
  return "";
}

// Puts the bytes of a damaged entry, decoded into output for path, at path.damaged, if
// the overwrite policy lets that name be taken.
void KeepDamaged(ExtractRun& run, EntryOutput& output, const ArchiveEntry& entry,
                 const std::string& path) {
  const std::string damaged = path + ".damaged";
  std::error_code code;
  if (std::filesystem::exists(std::filesystem::symlink_status(damaged, code)) &&
      run.decider.Decide(damaged) != OverwriteAction::kReplace) {
    run.Message(damaged, "exists, not replaced");
    return;
  }
  output.Retarget(damaged);
  std::string error;
  if (!output.Commit({entry.dosDate, entry.dosTime}, run.localTime, error)) {
    run.Message(damaged, error);
    run.exit.Note(kExitFatal);
  }
}

// Extracts the entry the decoder stands at; false when the run must end (decoder failure, stop).
bool ExtractEntry(ExtractRun& run, const ArchiveEntry& entry) {
  bool stop = false;
  const std::string path = Target(run, entry, stop);
  if (stop) {
    run.exit.Note(kExitStopped);
    return false;
  }
  if (path.empty()) return DecodeInto(run.reader, platform::kFileError, run.exit);
  EntryOutput output;
  std::string error;
  if (!output.Begin(path, error)) {
    run.Message(path, error);
    run.exit.Note(kExitFatal);
    return DecodeInto(run.reader, platform::kFileError, run.exit);
  }
  if (!DecodeInto(run.reader, output.Handle(), run.exit)) {
    if (run.keepDamaged && StateFor(run.reader.LastResult()) == EntryState::kDamaged)
      KeepDamaged(run, output, entry, path);
    return false;  // the output discards its file unless kept
  }
  if (!output.Commit({entry.dosDate, entry.dosTime}, run.localTime, error)) {
    run.Message(path, error);
    run.exit.Note(kExitFatal);
  }
  return true;
}

OverwritePolicy PolicyFrom(const ParsedOptions& options) {
  if (options.Has("-n")) return OverwritePolicy::kNever;
  if (options.Has("-o") || options.Has("-y")) return OverwritePolicy::kAlways;
  return OverwritePolicy::kAsk;
}

void ExtractArchive(CliReader& reader, const ReadCommand& command, const FoundArchive& archive,
                    bool flat, ExitCode& exit) {
  const ParsedOptions& options = command.options;
  std::vector<bool> chosen;
  int32_t last = -1;
  const int chooseCode = ChooseEntries(reader, command, chosen, last);
  ProgressMeter meter(command.showProgress, BytesUpTo(reader, last));
  OverwriteDecider decider(PolicyFrom(options), command.settings.interactive,
                           [&meter](const std::string& path) {
                             meter.Finish();
                             return AskOverwrite(path);
                           });
  std::string destDir = options.Value("-d");
  if (!archive.folder.empty())
    destDir = (std::filesystem::path(destDir) / std::filesystem::path(archive.folder)).string();
  ExtractRun run{reader, flat, destDir, command.codePage, options.Has("--local-time"),
                 decider, meter, options.Has("--keep-damaged"), ExitCode()};
  run.exit.Note(chooseCode);
  const std::vector<EntryOutcome> outcomes =
      RunEntries(reader, chosen, last, command.keepGoing, meter, run.exit,
                 [&run](int32_t, const ArchiveEntry& entry) { return ExtractEntry(run, entry); });
  PrintEntryReport(reader, archive.display, chosen, outcomes, options.Has("--json"), command.keepGoing,
                   command.codePage);
  exit.Note(run.exit.Value());
}

int Extract(const Command* self, const Arguments& args, bool flat) {
  ReadCommand command;
  std::vector<OptionSpec> extra = {{"-d", true},  {"-o", false},           {"-y", false},
                                   {"-n", false}, {"--local-time", false}, {"--keep-damaged", false}};
  for (const OptionSpec& spec : SalvageOptions(true)) extra.push_back(spec);
  if (const int code = ParseReadCommand(self, args, extra, command)) return code;
  const ParsedOptions& options = command.options;
  if (options.Has("-n") && (options.Has("-o") || options.Has("-y")))
    return UsageError(self, "-n cannot go with -o or -y");
  return ForEachArchive(command.archive, command.settings,
                        [&](CliReader& reader, const FoundArchive& archive, const ArchiveInput&,
                            ExitCode& exit) { ExtractArchive(reader, command, archive, flat, exit); });
}

}  // namespace

int RunExtract(const Arguments& args) { return Extract(FindCommand("x"), args, false); }
int RunExtractFlat(const Arguments& args) { return Extract(FindCommand("e"), args, true); }

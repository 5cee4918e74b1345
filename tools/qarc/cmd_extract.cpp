// qarc x and qarc e: extract the chosen entries below DIR, with their stored folders (x)
// or all into DIR itself (e). Each file is written under a temporary name and renamed
// into place when complete (entry_output.h); an existing file is replaced only as the
// overwrite policy says. Names that would leave DIR are refused and the entry skipped.
// Entries are decoded strictly in table order, the unchosen ones into nothing.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "archive/output_files.h"
#include "tools/qarc/cli_paths.h"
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
  if (!DecodeInto(run.reader, output.Handle(), run.exit)) return false;  // the output discards its file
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

int Extract(const Command* self, const Arguments& args, bool flat) {
  ReadCommand command;
  if (const int code = ParseReadCommand(self, args,
                                        {{"-d", true}, {"-o", false}, {"-y", false},
                                         {"-n", false}, {"--local-time", false}},
                                        command))
    return code;
  const ParsedOptions& options = command.options;
  if (options.Has("-n") && (options.Has("-o") || options.Has("-y")))
    return UsageError(self, "-n cannot go with -o or -y");

  CliReader reader(command.archive, command.settings);
  if (reader.OpenArchive(ToCorePath(command.archive)) != Ok) return reader.ExitFor(reader.status);
  std::vector<bool> chosen;
  int32_t last = -1;
  const int chooseCode = ChooseEntries(reader, command, chosen, last);
  ProgressMeter meter(command.showProgress, BytesUpTo(reader, last));
  OverwriteDecider decider(PolicyFrom(options), command.settings.interactive,
                           [&meter](const std::string& path) {
                             meter.Finish();
                             return AskOverwrite(path);
                           });
  ExtractRun run{reader, flat, options.Value("-d"), command.codePage,
                 options.Has("--local-time"), decider, meter, ExitCode()};
  run.exit.Note(chooseCode);
  RunEntries(reader, chosen, last, meter, run.exit,
             [&run](int32_t, const ArchiveEntry& entry) { return ExtractEntry(run, entry); });
  return run.exit.Value();
}

}  // namespace

int RunExtract(const Arguments& args) { return Extract(FindCommand("x"), args, false); }
int RunExtractFlat(const Arguments& args) { return Extract(FindCommand("e"), args, true); }

// qarc x and qarc e: extract the chosen entries below DIR, with their stored folders (x)
// or all into DIR itself (e). Each file is written under a temporary name and renamed
// into place when complete (entry_output.h); an existing file is replaced only as the
// overwrite policy says. Names that would leave DIR are refused and the entry skipped.
// Entries are decoded strictly in table order, the unchosen ones into nothing.
#include <cstdio>
#include <filesystem>
#include <system_error>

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
    std::fprintf(stderr, "qarc: %s: %s\n", subject.c_str(), text.c_str());
  }
};

char AskOverwrite(const std::string& path) {
  std::string answer;
  if (!console::Ask("replace " + path + "? [y]es, [n]o, [A]ll, [N]one, [q]uit: ", answer))
    return 0;
  return answer.empty() ? '?' : answer[0];
}

// Decodes entry i into file (kFileError: into nothing). False, reported, when the
// decoder failed: it then stands inside the entry and the run must end.
bool Decode(ExtractRun& run, int32_t i, platform::FileHandle file) {
  const int32_t result = run.reader.DecodeNext(i, file);
  if (result == Ok) return true;
  run.reader.Report(result);
  run.exit.Note(ExitForStatus(result));
  return false;
}

// The target of entry i, or empty (with the reason reported) when it is not written:
// a refused name, or an existing file the policy keeps. stop is set for a quit answer.
std::string Target(ExtractRun& run, const ArchiveEntry& entry, bool& stop) {
  std::string path;
  if (!EntryOutputPath(run.destDir, entry.name, run.flat, run.codePage, path)) {
    run.Message(ForDisplay(NameForSystem(entry.name, run.codePage)),
            "refused: the name would leave the destination folder");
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

// Extracts entry i; false when the run must end (decoder failure, stop).
bool ExtractEntry(ExtractRun& run, int32_t i) {
  const ArchiveEntry& entry = run.reader.entries[i];
  bool stop = false;
  const std::string path = Target(run, entry, stop);
  if (stop) {
    run.exit.Note(kExitStopped);
    return false;
  }
  if (path.empty()) return Decode(run, i, platform::kFileError);
  EntryOutput output;
  std::string error;
  if (!output.Begin(path, error)) {
    run.Message(path, error);
    run.exit.Note(kExitFatal);
    return Decode(run, i, platform::kFileError);
  }
  if (!Decode(run, i, output.Handle())) return false;  // the output discards its file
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
                                        {{"-d", true}, {"-x", true}, {"-o", false}, {"-y", false},
                                         {"-n", false}, {"--local-time", false}},
                                        true, command))
    return code;
  const ParsedOptions& options = command.options;
  if (options.Has("-n") && (options.Has("-o") || options.Has("-y")))
    return UsageError(self, "-n cannot go with -o or -y");

  CliReader reader(command.archive, command.settings);
  if (reader.OpenArchive(ToCorePath(command.archive)) != Ok) return ExitForStatus(reader.status);
  std::vector<bool> chosen;
  int32_t last = -1;
  const int chooseCode = ChooseEntries(reader, command, chosen, last);
  uint64_t total = 0;
  for (int32_t i = 0; i <= last; ++i) total += reader.entries[i].size;
  ProgressMeter meter(command.showProgress, total);
  reader.ShowProgressOn(&meter);
  OverwriteDecider decider(PolicyFrom(options), command.settings.interactive,
                           [&meter](const std::string& path) {
                             meter.Finish();
                             return AskOverwrite(path);
                           });
  ExtractRun run{reader, flat, options.Value("-d"), command.codePage,
                 options.Has("--local-time"), decider, meter, ExitCode()};
  run.exit.Note(chooseCode);
  uint64_t base = 0;
  for (int32_t i = 0; i <= last; ++i) {
    reader.BeginEntry(reader.entries[i].name);
    reader.SetProgressBase(base);
    const bool goOn = chosen[static_cast<size_t>(i)] ? ExtractEntry(run, i)
                                                     : Decode(run, i, platform::kFileError);
    if (!goOn) break;
    base += reader.entries[i].size;
  }
  meter.Finish();
  return run.exit.Value();
}

}  // namespace

int RunExtract(const Arguments& args) { return Extract(FindCommand("x"), args, false); }
int RunExtractFlat(const Arguments& args) { return Extract(FindCommand("e"), args, true); }

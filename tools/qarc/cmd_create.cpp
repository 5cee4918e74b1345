// qarc c: packs files and folders into a new archive with the streaming writer,
// optionally cut into volumes. Each file is stored under the path given (with '\'
// separators) and its time of last change as MS-DOS date and time, UTC unless
// --local-time. The kit walks the inputs and writes the archive; this file reads the
// command line, shows the progress and prints the summary.
#include <chrono>
#include <cstdio>

#include "tools/kit/create/create.h"
#include "tools/qarc/commands.h"
#include "tools/qarc/console.h"
#include "tools/qarc/options.h"
#include "tools/qarc/progress.h"
#include "tools/qarc/terminal.h"

namespace {

struct CreateSettings {
  ArchiveJob job;
  CodePage page = CodePage::k1252;
  bool showProgress = false;
  bool quiet = false;
};

// The options of c; kExitOk or the usage error's code.
int ParseCreateOptions(const Command* self, const ParsedOptions& options, CreateSettings& out) {
  const std::string problem = ParseWriterOptions(options, "-v", out.job.writer, out.job.windowGiven);
  if (!problem.empty()) return UsageError(self, problem);
  if (options.Has("--codepage") && !ParseCodePage(options.Value("--codepage"), out.page))
    return UsageError(self, "unknown code page '" + options.Value("--codepage") + "'");
  if (options.Has("--comment")) {
    if (!NameFromSystem(options.Value("--comment"), out.page, out.job.comment))
      return UsageError(self, "the comment has characters the code page cannot hold");
    if (out.job.comment.size() > kWriterMaxStringLength)
      return UsageError(self, "the comment is longer than 32767 bytes");
  }
  out.job.localTime = options.Has("--local-time");
  out.job.volumeSizeName = "-v";
  out.quiet = options.Has("-q");
  out.showProgress = !out.quiet && console::StderrIsTerminal();
  return kExitOk;
}

// "3 files, 60313 bytes in, 9812 bytes out (16.3%), 1 volume, 0.4 s"
void PrintSummary(size_t files, const ArchiveOutcome& outcome, double seconds) {
  const uint64_t in = outcome.inputBytes;
  const StreamResult& result = outcome.stream;
  const double ratio = in == 0 ? 0.0 : 100.0 * static_cast<double>(result.archiveBytes) /
                                           static_cast<double>(in);
  std::printf("%zu file%s, %llu bytes in, %llu bytes out (%.1f%%), %d volume%s, %.1f s\n",
              files, files == 1 ? "" : "s", static_cast<unsigned long long>(in),
              static_cast<unsigned long long>(result.archiveBytes), ratio, result.volumeCount,
              result.volumeCount == 1 ? "" : "s", seconds);
}

}  // namespace

int RunCreate(const Arguments& args) {
  const Command* self = FindCommand("c");
  const ParsedOptions options =
      ParseOptions(args, {{"-w", true}, {"-v", true}, {"-m", true}, {"--comment", true},
                          {"--local-time", false}, {"--codepage", true}, {"-q", false}});
  if (options.helpWanted) return PrintHelp(self);
  if (!options.error.empty()) return UsageError(self, options.error);
  if (options.positional.size() < 2)
    return UsageError(self, "give an archive and at least one file or folder");
  CreateSettings settings;
  if (const int code = ParseCreateOptions(self, options, settings)) return code;

  // Until the volumes are written nothing is on disk: Ctrl-C may end the run at once.
  console::SetStopEndsAtOnce(true);
  TerminalReporter reporter;
  std::vector<InputFile> files;
  settings.job.archive = options.positional[0];
  if (!CollectInputs(Arguments(options.positional.begin() + 1, options.positional.end()),
                     settings.job.archive, settings.page, files, reporter))
    return reporter.Exit();
  // Lines appended to a file being stored would change it while it is read.
  const std::string clash = OutputFileClash(files, console::StandardOutputFile());
  if (!clash.empty()) {
    reporter.Report({"standard output", clash + "; nothing written"});
    return reporter.Exit();
  }
  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  // From here on temporary files are on disk: Ctrl-C is answered at the next progress.
  console::SetStopEndsAtOnce(false);
  ProgressMeter meter(settings.showProgress, TotalBytes(files));
  reporter.ShowProgressOn(&meter);
  const ArchiveOutcome outcome = WriteArchiveFromFiles(files, settings.job, reporter);
  meter.Finish();
  for (const Problem& problem : outcome.failure) reporter.Report(problem);
  if (outcome.Written()) {
    const std::optional<Problem> staleList = ListBesideDescribesOther(settings.job.archive, files, settings.page);
    if (staleList) reporter.Report(*staleList);
  }
  if (outcome.Written() && !settings.quiet) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    PrintSummary(files.size(), outcome, SummarySeconds(elapsed.count()));
  }
  if (outcome.Written()) console::NoteWorkDone(settings.job.archive + " was written");
  return reporter.Exit();
}

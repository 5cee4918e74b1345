// What the reading commands (l, t, x, e, p) share on the command line: their common
// options, the terminal's part in a run (the reporter, whether anyone can be asked), and
// the per-entry report at the end of t, x and e.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/kit/read/entries.h"
#include "tools/kit/read/reader_host.h"
#include "tools/qarc/commands.h"
#include "tools/qarc/options.h"
#include "tools/qarc/terminal.h"

struct ReadCommand {
  ParsedOptions options;
  std::string archive;    // as the user wrote it
  EntryPatterns patterns;  // the names after the archive, -x, the code page
  CodePage codePage = CodePage::k1252;
  ReaderSettings settings;
  // A person reads standard error and answers on standard input: questions may be asked.
  bool interactive = false;
  bool showProgress = false;  // a terminal on standard error and no -q
  // --keep-going: after an entry that fails its checksum, decode on with the next one.
  bool keepGoing = false;
};

// Parses args with the common options (--volume-dir, --codepage, -q, -x) and extra;
// exactly one archive, then patterns. Nothing when the command goes on; else the code to
// end with, once the help or the usage error is shown (kExitFatal, in one line, for a
// --volume-dir that is there and no folder).
std::optional<int> ParseReadCommand(const Command* self, const Arguments& args,
                                    std::vector<OptionSpec> extra, ReadCommand& out);

// The options of the commands that decode (t, x, e, p) for salvage: --keep-going, and
// with report, --json for the per-entry report.
std::vector<OptionSpec> SalvageOptions(bool report);

// The exit code of a run: the most serious of what reporter was told and of worst.
int RunExit(TerminalReporter& reporter, const WorstSeverity& worst);

// The per-entry report at the end of t, x and e: with json, one JSON object per line for
// every chosen entry on standard output, its state and, for a damaged copy, the copy's
// path; else, only when an entry did not come back (checked, written, or an existing file
// kept), the entries that did not (a damaged copy with its path), where the data ended,
// a count by state (ok for t, written for an extraction), and a hint at --keep-going
// (when not given) where it could have decoded on.
void PrintEntryReport(const ReaderHost& reader, const std::string& archive,
                      const ChosenEntries& entries, const std::vector<EntryOutcome>& outcomes,
                      bool json, bool keepGoing, CodePage page, bool extraction);

// What the reading commands (l, t, x, e, p) share: their common options, the archive
// opened with a reader host set up from them, and the selection of entries by pattern.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/qarc/cli_reader.h"
#include "tools/kit/codepage.h"
#include "tools/qarc/commands.h"
#include "tools/qarc/options.h"

struct ReadCommand {
  ParsedOptions options;
  std::string archive;                // as the user wrote it
  std::vector<std::string> patterns;  // include patterns after the archive
  CodePage codePage = CodePage::k1252;
  ReaderSettings settings;
  bool showProgress = false;  // a terminal on standard error and no -q
  // --keep-going: after an entry that fails its checksum, decode on with the next one.
  bool keepGoing = false;
};

// Parses args with the common options (--volume-dir, --codepage, -q, -x) and extra;
// exactly one archive, then patterns. Returns kExitOk, or the usage error's
// code after printing it.
int ParseReadCommand(const Command* self, const Arguments& args,
                     std::vector<OptionSpec> extra, ReadCommand& out);

// The options of the commands that decode (t, x, e, p) for salvage: --keep-going, and
// with report, --json for the per-entry report.
std::vector<OptionSpec> SalvageOptions(bool report);

// Marks the entries that the include patterns and the -x patterns choose, and warns
// about include patterns that matched nothing (kExitWarning then, else kExitOk). Returns
// the index of the last chosen entry in last (-1 when none).
int ChooseEntries(const ArchiveReader& reader, const ReadCommand& command,
                  std::vector<bool>& chosen, int32_t& last);

// What a command does with one chosen entry: decode it (reader.DecodeNext) into where it
// belongs, noting problems in exit. False ends the run, unless salvage goes on after a
// checksum mismatch: the decoder failed, or the user stopped it.
using ChosenEntryFn = std::function<bool(int32_t index, const ArchiveEntry& entry)>;

// What came of one entry of the table.
enum class EntryState {
  kNotReached,  // not decoded: the data ended before it, or the run stopped
  kOk,          // decoded, and its checksum matched
  kDamaged,     // decoded, but its checksum or its coded data were wrong
  kFailed,      // not finished for a reason of this machine's (its file could not be written)
};
struct EntryOutcome {
  EntryState state = EntryState::kNotReached;
  int32_t volume = 0;  // the volume its data begins in (where the stream stood); 0: unknown
  int32_t result = -1;  // the decoder's result; -1 when not decoded
};

// The state an entry is in after DecodeNext returned result (-1: not decoded).
EntryState StateFor(int32_t result);

// The entry loop of t, p, x and e: the entries in table order up to the last chosen one
// (the decoder reaches an entry only through every one before it), the unchosen decoded
// into nothing, the chosen handed to handle; a failure of an unchosen one is noted in
// exit; progress shown on meter over those bytes. With keepGoing the loop goes on after
// an entry that failed only its checksum. Returns the outcome of every entry.
std::vector<EntryOutcome> RunEntries(CliReader& reader, const std::vector<bool>& chosen,
                                     int32_t last, bool keepGoing, ProgressMeter& meter,
                                     ExitCode& exit, const ChosenEntryFn& handle);

// The per-entry report at the end of t, x and e: with json, one JSON object per line for
// every chosen entry on standard output; else, only when an entry did not come back, the
// entries damaged or not reached, where the data ended, a count by state, and a hint at
// --keep-going (when not given) where it could have decoded on.
void PrintEntryReport(const CliReader& reader, const std::string& archive,
                      const std::vector<bool>& chosen, const std::vector<EntryOutcome>& outcomes,
                      bool json, bool keepGoing, CodePage page);

// Decodes the next entry into file (kFileError: only checked); false, noted in exit,
// when the decoder failed (reported by the reader host).
bool DecodeInto(CliReader& reader, platform::FileHandle file, ExitCode& exit);

// The bytes of the entries up to last, for the progress meter.
uint64_t BytesUpTo(const ArchiveReader& reader, int32_t last);

// The entry loop of the decoding commands and the choice of entries before it.
#include "tools/kit/read/entries.h"

#include "archive/status.h"
#include "tools/kit/read/pattern.h"

EntrySelection SelectionOf(const EntryPatterns& patterns) {
  return EntrySelection(patterns.includes, patterns.excludes, patterns.page);
}

ChosenEntries ChooseEntries(const ArchiveReader& reader, EntrySelection& selection) {
  selection.BeginArchive();
  ChosenEntries result;
  result.chosen.assign(static_cast<size_t>(reader.entryCount), false);
  for (int32_t i = 0; i < reader.entryCount; ++i) {
    result.chosen[static_cast<size_t>(i)] = selection.Selects(reader.entries[i].name);
    // Ends as the highest chosen index. RunEntries stops there, so entries behind the last chosen
    // one are not decoded at all.
    if (result.chosen[static_cast<size_t>(i)]) result.last = i;
  }
  return result;
}

void ReportUnmatched(const EntrySelection& selection, Reporter& reporter) {
  // No archive opened: that failure is the run's report, not the patterns.
  if (selection.Archives() == 0) return;
  for (const std::string& pattern : selection.Unmatched())
    reporter.Report({pattern, "no entry matches", Severity::kWarning});
  for (const std::string& pattern : selection.UnmatchedExcludes())
    reporter.Report({pattern, "no entry matches: nothing is left out by it", Severity::kWarning});
  // Each pattern may match while together they leave nothing (-x '*'): a run over no
  // entry must not pass for one over the archive.
  if (selection.Offered() > 0 && selection.Chosen() == 0)
    reporter.Report({"", "the patterns leave none of the " + std::to_string(selection.Offered()) +
                             " entries: nothing was done", Severity::kWarning});
}

// The form for a single archive: unmatched patterns are reported at once. To judge patterns over
// several archives, pass one EntrySelection to the other overload for each of them and call
// ReportUnmatched after the last.
ChosenEntries ChooseEntries(const ArchiveReader& reader, const EntryPatterns& patterns,
                            Reporter& reporter) {
  EntrySelection selection = SelectionOf(patterns);
  const ChosenEntries result = ChooseEntries(reader, selection);
  ReportUnmatched(selection, reporter);
  return result;
}

// RunEntries passes kFileError as file for entries that were not chosen: they are decoded with
// nowhere to write. A failure's severity is noted here, because RunEntries notes it by state for
// chosen entries only.
bool DecodeInto(ReaderHost& reader, platform::FileHandle file, WorstSeverity& worst) {
  const int32_t result = reader.DecodeNext(file);
  if (result == Ok) return true;
  worst.Note(reader.SeverityOf(result));
  return false;
}

// Entries that are not chosen count too, since RunEntries decodes them on its way. Sizes 100, 50
// and 30 with last at 1 give 150.
uint64_t BytesUpTo(const ArchiveReader& reader, int32_t last) {
  uint64_t total = 0;
  for (int32_t i = 0; i <= last; ++i) total += reader.entries[i].size;
  return total;
}

// Separates results where the entry was not got to, and those where writing, memory or the digest
// computation failed, from damage to the data. A status not listed here counts as damage, so a new
// one that means something else needs its own case.
EntryState StateFor(int32_t result) {
  switch (result) {
    case Ok: return EntryState::kOk;
    case -1:
    case Aborted: return EntryState::kNotReached;
    case WriteFailed:
    case EntryWriteFailed:
    case OutOfMemory:
    case kDigestUnavailable: return EntryState::kFailed;
    default: return EntryState::kDamaged;  // checksum, digest, coded data, a volume missing or short
  }
}

// Joins the decoder's result with what became of the output file. A checksum mismatch gives
// kDamagedCopy if the copy was kept, but kFailed if making it failed; a good decode with
// kNotWritten is kFailed. For results that are neither good nor damage, fate is not looked at.
EntryState StateFor(int32_t result, FileFate fate) {
  const EntryState decoded = StateFor(result);
  if (decoded == EntryState::kDamaged && fate == FileFate::kCopyFailed) return EntryState::kFailed;
  if (decoded == EntryState::kDamaged)
    return fate == FileFate::kCopyKept ? EntryState::kDamagedCopy : EntryState::kDamaged;
  if (decoded != EntryState::kOk) return decoded;
  switch (fate) {
    case FileFate::kNone: return EntryState::kOk;
    case FileFate::kWritten: return EntryState::kWritten;
    case FileFate::kKeptExisting: return EntryState::kKeptExisting;
    case FileFate::kCopyKept:  // a copy is made of damaged bytes only
    case FileFate::kNoCopy:
    case FileFate::kCopyFailed:
    case FileFate::kNotWritten: return EntryState::kFailed;
  }
  return EntryState::kFailed;
}

// severity is set only when this returns true; RunEntries passes it uninitialised and relies on
// that.
bool StateIsProblem(EntryState state, Severity& severity) {
  switch (state) {
    case EntryState::kOk:
    case EntryState::kWritten:
    case EntryState::kNotReached:  // its cause (a stop, the data's end) is weighed where met
      return false;
    case EntryState::kKeptExisting:
      severity = Severity::kWarning;
      return true;
    default:
      severity = Severity::kError;
      return true;
  }
}

std::vector<EntryOutcome> RunEntries(ReaderHost& reader, const ChosenEntries& entries,
                                     bool keepGoing, WorstSeverity& worst,
                                     const ChosenEntryFn& handle) {
  // One outcome for each entry of the table, chosen or not. Those behind entries.last, or behind
  // the point where the loop breaks off, keep their default values.
  std::vector<EntryOutcome> outcomes(static_cast<size_t>(reader.entryCount));
  const uint64_t total = BytesUpTo(reader, entries.last);
  uint64_t base = 0;
  for (int32_t i = 0; i <= entries.last; ++i) {
    const ArchiveEntry& entry = reader.entries[i];
    EntryOutcome& outcome = outcomes[static_cast<size_t>(i)];
    const bool chosen = entries.chosen[static_cast<size_t>(i)];
    reader.BeginEntry(entry.name, chosen);
    reader.SetProgress(base, total);
    // Taken before decoding, which may move on to a later volume, so it is the volume current when
    // the entry begins. It is set back to 0 below if the entry turns out not to have been reached.
    outcome.volume = reader.CurrentVolumeNumber();
    bool goOn = chosen ? handle(i, entry, outcome) : DecodeInto(reader, platform::kFileError, worst);
    outcome.result = reader.LastResult();
    // A stop takes precedence over the result's own meaning, so an entry interrupted by it is not
    // counted as damaged or failed.
    outcome.state = reader.StoppedBy(outcome.result) ? EntryState::kNotReached
                                                     : StateFor(outcome.result, outcome.fate);
    if (outcome.state == EntryState::kNotReached) outcome.volume = 0;
    Severity severity;
    if (chosen && StateIsProblem(outcome.state, severity)) worst.Note(severity);
    // After a digest mismatch the decoder stands at the next entry: its checksum matched.
    if (!goOn && keepGoing && outcome.result == kDigestMismatch) goOn = true;
    // After this mismatch the reader must first agree to go on, and its answer decides. Any other
    // failure except the digest mismatch above ends the loop even with keepGoing.
    if (!goOn && keepGoing && outcome.result == ChecksumMismatch)
      goOn = reader.ContinueAfterChecksumMismatch();
    if (!goOn) break;
    // Moves the progress base past this entry: sizes 100, 50 and 30 start at 0, 100 and 150 of
    // 180.
    base += entry.size;
  }
  return outcomes;
}

int OutcomeCounts::Chosen() const {
  int sum = 0;
  for (int count : byState) sum += count;
  return sum;
}

OutcomeCounts CountOutcomes(const ChosenEntries& entries, const std::vector<EntryOutcome>& outcomes) {
  OutcomeCounts counts;
  for (size_t i = 0; i < outcomes.size() && i < entries.chosen.size(); ++i) {
    if (!entries.chosen[i]) continue;
    // The state's number is the index, so byState needs a slot for each EntryState. Chosen entries
    // the loop did not get to are counted as well, under their default state, which keeps Chosen()
    // equal to the number selected.
    ++counts.byState[static_cast<int>(outcomes[i].state)];
    if (outcomes[i].result == ChecksumMismatch || outcomes[i].result == kDigestMismatch)
      counts.checksumMismatch = true;
  }
  return counts;
}

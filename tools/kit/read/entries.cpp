// The entry loop of the decoding commands and the choice of entries before it.
#include "tools/kit/read/entries.h"

#include "archive/status.h"
#include "tools/kit/read/pattern.h"

ChosenEntries ChooseEntries(const ArchiveReader& reader, const EntryPatterns& patterns,
                            Reporter& reporter) {
  EntrySelection selection(patterns.includes, patterns.excludes, patterns.page);
  ChosenEntries result;
  result.chosen.assign(static_cast<size_t>(reader.entryCount), false);
  for (int32_t i = 0; i < reader.entryCount; ++i) {
    result.chosen[static_cast<size_t>(i)] = selection.Selects(reader.entries[i].name);
    if (result.chosen[static_cast<size_t>(i)]) result.last = i;
  }
  for (const std::string& pattern : selection.Unmatched())
    reporter.Report({pattern, "no entry matches", Severity::kWarning});
  return result;
}

bool DecodeInto(ReaderHost& reader, platform::FileHandle file, WorstSeverity& worst) {
  const int32_t result = reader.DecodeNext(file);
  if (result == Ok) return true;
  worst.Note(reader.SeverityOf(result));
  return false;
}

uint64_t BytesUpTo(const ArchiveReader& reader, int32_t last) {
  uint64_t total = 0;
  for (int32_t i = 0; i <= last; ++i) total += reader.entries[i].size;
  return total;
}

EntryState StateFor(int32_t result) {
  switch (result) {
    case Ok: return EntryState::kOk;
    case -1:
    case Aborted: return EntryState::kNotReached;
    case WriteFailed:
    case EntryWriteFailed:
    case OutOfMemory: return EntryState::kFailed;
    default: return EntryState::kDamaged;  // checksum, coded data, a volume missing or short
  }
}

std::vector<EntryOutcome> RunEntries(ReaderHost& reader, const ChosenEntries& entries,
                                     bool keepGoing, WorstSeverity& worst,
                                     const ChosenEntryFn& handle) {
  std::vector<EntryOutcome> outcomes(static_cast<size_t>(reader.entryCount));
  const uint64_t total = BytesUpTo(reader, entries.last);
  uint64_t base = 0;
  for (int32_t i = 0; i <= entries.last; ++i) {
    const ArchiveEntry& entry = reader.entries[i];
    EntryOutcome& outcome = outcomes[static_cast<size_t>(i)];
    reader.BeginEntry(entry.name);
    reader.SetProgress(base, total);
    outcome.volume = reader.CurrentVolumeNumber();
    bool goOn = entries.chosen[static_cast<size_t>(i)]
                    ? handle(i, entry)
                    : DecodeInto(reader, platform::kFileError, worst);
    outcome.result = reader.LastResult();
    outcome.state = StateFor(outcome.result);
    if (outcome.state == EntryState::kNotReached) outcome.volume = 0;
    if (!goOn && keepGoing && outcome.result == ChecksumMismatch)
      goOn = reader.ContinueAfterChecksumMismatch();
    if (!goOn) break;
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
    ++counts.byState[static_cast<int>(outcomes[i].state)];
    if (outcomes[i].result == ChecksumMismatch) counts.checksumMismatch = true;
  }
  return counts;
}

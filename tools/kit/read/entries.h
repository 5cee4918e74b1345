// The entries of one opened archive as the decoding commands take them: which the
// patterns choose, the loop that decodes them in table order (with salvage past a
// checksum mismatch), and what came of each, as data for the front end to show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "tools/kit/codepage.h"
#include "tools/kit/read/pattern.h"
#include "tools/kit/read/reader_host.h"
#include "tools/kit/report.h"

struct EntryPatterns {
  std::vector<std::string> includes;  // as the user typed them; none: every entry
  std::vector<std::string> excludes;
  CodePage page = CodePage::k1252;  // of the stored names
};

struct ChosenEntries {
  std::vector<bool> chosen;  // one per entry of the table
  int32_t last = -1;         // the index of the last chosen entry; -1 when none
};

// The entries that the include patterns and not the exclude patterns choose, in one
// archive. A pattern that matched nothing is reported (a warning, the pattern as its
// subject).
ChosenEntries ChooseEntries(const ArchiveReader& reader, const EntryPatterns& patterns,
                            Reporter& reporter);
// The same over the archives of one input, one call each: selection keeps which patterns
// matched, and ReportUnmatched, once after the last, warns of each pattern that matched
// no entry of any of them (one that matched in another archive is no mistake).
EntrySelection SelectionOf(const EntryPatterns& patterns);
ChosenEntries ChooseEntries(const ArchiveReader& reader, EntrySelection& selection);
void ReportUnmatched(const EntrySelection& selection, Reporter& reporter);

// What came of one entry of the table: one state that says what happened to its data
// and, for an extraction, to its file.
enum class EntryState {
  kNotReached,    // not decoded: the data ended before it, or the run stopped
  kOk,            // decoded and checked (t, p): its checksum and digest matched
  kDamaged,       // decoded, but its checksum, digest or coded data were wrong; no file
                  // (fate kNoCopy: nothing of it came out to be kept as a copy)
  kFailed,        // not finished for a reason of this machine's: its file could not be
                  // made or written, its name is refused here, or its folder
                  // is a link leading out of the destination
  kWritten,       // extracted: its file is in place, checked
  kKeptExisting,  // checked, but a file already there was kept in place of it
  kDamagedCopy,   // damaged, and its bytes kept as a copy under a free name (copy)
};
inline constexpr int kEntryStateCount = 7;

// What an extraction did with an entry's file, besides what the decoder made of it.
enum class FileFate {
  kNone,          // nothing was to be written (t, p)
  kWritten,       // the file is in place
  kKeptExisting,  // a file already there was kept
  kCopyKept,      // the damaged bytes were kept as a copy
  kNoCopy,        // a copy was asked for, but the damage came before the first byte
                  // reached the file: there is nothing to keep, and no copy is made
  kNotWritten,    // the file could not be made, written or put in place, or was refused
  kCopyFailed,    // a copy of damaged bytes was due, but it could not be written whole
                  // or put in place: none is left, and the entry failed
};

struct EntryOutcome {
  EntryState state = EntryState::kNotReached;
  int32_t volume = 0;  // the volume its data begins in (where the stream stood); 0: unknown
  int32_t result = -1;  // the decoder's result; -1 when not decoded
  FileFate fate = FileFate::kNone;  // set by the front end's handler
  std::string copy;  // kDamagedCopy: where the damaged bytes went (the system's form)
  uint64_t copyBytes = 0;  // kDamagedCopy: how many bytes it holds, each one decoded
};

// The state an entry is in after DecodeNext returned result (-1: not decoded), with no
// file to write.
EntryState StateFor(int32_t result);
// The state of an entry the decoder left with result whose file met fate: the data
// decides first (damaged, failed, not reached), then what happened to the file.
EntryState StateFor(int32_t result, FileFate fate);
// How serious a state is for the run's exit: none for a file that came back whole.
bool StateIsProblem(EntryState state, Severity& severity);

// Decodes the next entry into file (kFileError: only checked); false, noted in worst,
// when the decoder failed (reported by the reader host).
bool DecodeInto(ReaderHost& reader, platform::FileHandle file, WorstSeverity& worst);

// The bytes of the entries up to last, the total of the progress of RunEntries.
uint64_t BytesUpTo(const ArchiveReader& reader, int32_t last);

// What a front end does with one chosen entry: decode it (DecodeInto) into where it
// belongs, noting in worst how it went, and in outcome.fate (and copy) what became of its
// file. False ends the run, unless salvage goes on after a checksum or digest mismatch:
// the decoder failed, or the user stopped it.
using ChosenEntryFn =
    std::function<bool(int32_t index, const ArchiveEntry& entry, EntryOutcome& outcome)>;

// The entry loop: the entries in table order up to the last chosen one (the decoder
// reaches an entry only through every one before it), the unchosen decoded into nothing,
// the chosen handed to handle; a failure of an unchosen one is noted in worst. Progress
// goes to the reader's reporter over the bytes of those entries. With keepGoing the loop
// goes on after an entry that failed only its checksum. Returns every entry's outcome.
std::vector<EntryOutcome> RunEntries(ReaderHost& reader, const ChosenEntries& entries,
                                     bool keepGoing, WorstSeverity& worst,
                                     const ChosenEntryFn& handle);

// The chosen entries counted by what came of them.
struct OutcomeCounts {
  int byState[kEntryStateCount] = {};
  int Of(EntryState state) const { return byState[static_cast<int>(state)]; }
  int Chosen() const;
  // Some chosen entry failed its checksum or digest: with salvage (keepGoing) the loop
  // would have decoded on after it.
  bool checksumMismatch = false;
};
OutcomeCounts CountOutcomes(const ChosenEntries& entries, const std::vector<EntryOutcome>& outcomes);

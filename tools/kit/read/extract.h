// Extraction of the entries the decoder reaches, each to its own file below a destination:
// with the stored folders or all into the destination itself (flat), names that would
// leave it refused (also through a link already below the destination that leads out of
// it), an existing file replaced only as the overwrite decision says (never
// a file this run wrote: a second entry for one place is kept out with a warning), and
// every file written under a temporary name and put in place once complete and checked
// (entry_output.h). A damaged entry is never written under its own name; when asked,
// its bytes go to a copy beside it under a free name: NAME.damaged, or NAME.2.damaged and
// on when that is another entry's name or something is there.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/kit/codepage.h"
#include "tools/kit/read/entries.h"
#include "tools/kit/read/entry_output.h"
#include "tools/kit/read/overwrite.h"
#include "tools/kit/read/reader_host.h"
#include "tools/kit/report.h"

struct ExtractSettings {
  std::string destDir;  // the user's form; empty for the current directory
  bool flat = false;    // without the stored folders
  CodePage page = CodePage::k1252;
  bool localTime = false;    // entry times are local time (else UTC)
  bool keepDamaged = false;  // a damaged entry's bytes go to a copy (NAME.damaged)
};

class EntryExtractor {
 public:
  // reader, decider and reporter must outlive this object.
  EntryExtractor(ReaderHost& reader, ExtractSettings settings, OverwriteDecider& decider,
                 Reporter& reporter);
  EntryExtractor(const EntryExtractor&) = delete;
  EntryExtractor& operator=(const EntryExtractor&) = delete;
  // Takes back the folders this extractor made that hold nothing: those of entries that
  // failed or were stopped (a written file, or its damaged copy, keeps its folder, and
  // only a file's folders are made, so a run that went well has none to take back).
  ~EntryExtractor();

  // Extracts the entry the decoder stands at (entry), reporting what goes wrong and
  // noting how it went in worst. An entry whose file is not written (a refused name, an
  // existing file kept, a file that cannot be created) is still decoded, so that the
  // decoder moves on. False when the run must end: the decoder failed, or the answer to
  // an overwrite question was to stop. What became of the file goes to outcome.fate (and
  // the copy's path to outcome.copy).
  bool Extract(const ArchiveEntry& entry, WorstSeverity& worst, EntryOutcome& outcome);

  // A name for the damaged copy of the entry whose file is path: one that no entry of the
  // archive is extracted to (compared as Windows compares names) and where nothing is.
  std::string FreeCopyName(const std::string& path);

 private:
  std::string Target(const ArchiveEntry& entry, bool& stop, FileFate& fate);
  bool HoldsDecodedBytes(EntryOutput& output, const std::string& path, EntryOutcome& outcome);
  void KeepDamaged(EntryOutput& output, const ArchiveEntry& entry, const std::string& path,
                   EntryOutcome& outcome);
  void Problem(const std::string& subject, const std::string& text, Severity severity);
  std::string EntryName(const ArchiveEntry& entry) const;
  // Whether the folder of path is inside the destination as the system resolves it: a
  // link already there (a folder of an earlier extraction replaced by one, say) must not
  // carry an entry outside; reported when it would.
  bool FolderStaysInside(const std::string& path);
  // The entry whose file this run put at path, or null: a run never replaces its own
  // output (two entries of one base name in a flat extraction, or a name stored twice).
  const std::string* WrittenBefore(const std::string& path) const;

  struct WrittenFile {
    std::string path;   // as written
    std::string entry;  // the entry's name as problems show it
  };

  ReaderHost& reader_;
  ExtractSettings settings_;
  OverwriteDecider& decider_;
  Reporter& reporter_;
  std::set<std::string> entryPaths_;  // every entry's output path, folded; made when first needed
  bool entryPathsMade_ = false;
  std::vector<MadeFolder> madeFolders_;  // by this extractor, each after the one it lies in
  std::string insideFolder_;  // the last folder found inside the destination
  std::map<std::string, WrittenFile> written_;  // by folded path: this run's own files
};

// A byte below 0x20 or DEL in storedName: no file takes such a name.
bool HasControlCharacter(const char* storedName);
// Why the output path of storedName is refused: an empty name, a control character, a
// name Windows reserves (refused on Windows only), a part of dots Windows reads as "..",
// else one that would leave the destination.
std::string RefusalReason(const char* storedName);

// Extraction of the entries the decoder reaches, each to its own file below a destination:
// with the stored folders or all into the destination itself (flat), names that would
// leave it refused, an existing file replaced only as the overwrite decision says, and
// every file written under a temporary name and put in place once complete and checked
// (entry_output.h). A damaged entry is never written under its own name; when asked,
// its bytes go to NAME.damaged beside it.
#pragma once

#include <string>

#include "tools/kit/codepage.h"
#include "tools/kit/read/entry_output.h"
#include "tools/kit/read/overwrite.h"
#include "tools/kit/read/reader_host.h"
#include "tools/kit/report.h"

struct ExtractSettings {
  std::string destDir;  // the user's form; empty for the current directory
  bool flat = false;    // without the stored folders
  CodePage page = CodePage::k1252;
  bool localTime = false;    // entry times are local time (else UTC)
  bool keepDamaged = false;  // a damaged entry's bytes go to NAME.damaged
};

class EntryExtractor {
 public:
  // reader, decider and reporter must outlive this object.
  EntryExtractor(ReaderHost& reader, ExtractSettings settings, OverwriteDecider& decider,
                 Reporter& reporter);

  // Extracts the entry the decoder stands at (entry), reporting what goes wrong and
  // noting how it went in worst. An entry whose file is not written (a refused name, an
  // existing file kept, a file that cannot be created) is still decoded, so that the
  // decoder moves on. False when the run must end: the decoder failed, or the answer to
  // an overwrite question was to stop.
  bool Extract(const ArchiveEntry& entry, WorstSeverity& worst);

 private:
  std::string Target(const ArchiveEntry& entry, bool& stop);
  void KeepDamaged(EntryOutput& output, const ArchiveEntry& entry, const std::string& path);
  void Problem(const std::string& subject, const std::string& text, Severity severity);

  ReaderHost& reader_;
  ExtractSettings settings_;
  OverwriteDecider& decider_;
  Reporter& reporter_;
};

// Why the core refuses the output path of storedName: a name Windows reserves (refused
// on Windows only), else one that would leave the destination.
std::string RefusalReason(const char* storedName);

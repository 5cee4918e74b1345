// What the reading commands (l, t, x, e, p) share: their common options, the archive
// opened with a reader host set up from them, and the selection of entries by pattern.
#pragma once

#include <string>
#include <vector>

#include "tools/qarc/cli_reader.h"
#include "tools/qarc/codepage.h"
#include "tools/qarc/commands.h"
#include "tools/qarc/options.h"

struct ReadCommand {
  ParsedOptions options;
  std::string archive;                // as the user wrote it
  std::vector<std::string> patterns;  // include patterns after the archive
  CodePage codePage = CodePage::k1252;
  ReaderSettings settings;
  bool showProgress = false;  // a terminal on standard error and no -q
};

// Parses args with the common options (--volume-dir, --codepage, -q) and extra; exactly
// one archive, then patterns when allowPatterns. Returns kExitOk, or the usage error's
// code after printing it.
int ParseReadCommand(const Command* self, const Arguments& args,
                     std::vector<OptionSpec> extra, bool allowPatterns, ReadCommand& out);

// Marks the entries that the include patterns and the -x patterns choose, and warns
// about include patterns that matched nothing (kExitWarning then, else kExitOk). Returns
// the index of the last chosen entry in last (-1 when none).
int ChooseEntries(const ArchiveReader& reader, const ReadCommand& command,
                  std::vector<bool>& chosen, int32_t& last);

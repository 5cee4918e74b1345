// qarc x: extracts every entry, or the named ones, below DIR (the current directory when
// none is given) with the directories of the stored names. The reader refuses any name
// that would leave DIR; such an entry counts as failed.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "tools/qarc/cli_paths.h"
#include "tools/qarc/cli_reader.h"
#include "tools/qarc/commands.h"
#include "tools/qarc/options.h"

namespace {

constexpr int32_t kUseStoredPaths = 1;

// The table indexes of the named entries in ascending order (the archive can only be read
// forwards), the first match for each name. False when a name is not in the archive.
bool SelectEntries(const ArchiveReader& reader, const std::vector<std::string>& names,
                   std::vector<int32_t>& indexes) {
  bool allFound = true;
  if (names.empty()) {
    for (int32_t i = 0; i < reader.entryCount; ++i) indexes.push_back(i);
    return true;
  }
  for (const std::string& name : names) {
    int32_t found = -1;
    for (int32_t i = 0; i < reader.entryCount && found < 0; ++i)
      if (SameEntryName(name, reader.entries[i].name)) found = i;
    if (found < 0) {
      std::fprintf(stderr, "qarc: %s: not in the archive\n", name.c_str());
      allFound = false;
    } else {
      indexes.push_back(found);
    }
  }
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return allFound;
}

}  // namespace

int RunExtract(const Arguments& args) {
  const ParsedOptions options = ParseOptions(args, {{"-d", true}});
  const Command* self = FindCommand("x");
  if (!options.error.empty()) return UsageError(self, options.error);
  if (options.positional.empty()) return UsageError(self, "no archive given");

  const std::string& archive = options.positional[0];
  const std::vector<std::string> names(options.positional.begin() + 1, options.positional.end());
  const std::string destDir = options.Has("-d") ? ToCorePath(options.values.at("-d")) : "";

  CliReader reader(archive);
  if (reader.OpenArchive(ToCorePath(archive)) != 0) return kExitFailed;
  std::vector<int32_t> indexes;
  const bool allFound = SelectEntries(reader, names, indexes);
  for (const int32_t index : indexes) {
    reader.BeginEntry(reader.entries[index].name);
    // A file that cannot be created is only reported; any other failure leaves the
    // decoder inside an entry, and the reader refuses to go on.
    if (reader.Extract(index, destDir.c_str(), kUseStoredPaths) != 0) break;
  }
  return (reader.Failed() || !allFound) ? kExitFailed : kExitOk;
}

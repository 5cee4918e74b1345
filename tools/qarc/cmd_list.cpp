// qarc l: one line per entry (size, date and time, name), or with --json an array of
// objects with name, size, dosDate, dosTime and comment.
#include <cstdio>
#include <cstring>

#include "tools/qarc/cli_paths.h"
#include "tools/qarc/cli_reader.h"
#include "tools/qarc/commands.h"
#include "tools/qarc/entry_text.h"
#include "tools/qarc/options.h"

namespace {

void PrintTextLine(const ArchiveEntry& entry) {
  std::printf("%10u  %s  %s\n", static_cast<unsigned>(entry.size),
              DosDateTimeText(entry.dosDate, entry.dosTime).c_str(), entry.name);
}

void PrintJsonObject(const ArchiveEntry& entry, bool last) {
  std::printf("  {\"name\": %s, \"size\": %u, \"dosDate\": %u, \"dosTime\": %u, \"comment\": %s}%s\n",
              JsonString(entry.name, std::strlen(entry.name)).c_str(),
              static_cast<unsigned>(entry.size), static_cast<unsigned>(entry.dosDate),
              static_cast<unsigned>(entry.dosTime),
              JsonString(entry.comment, static_cast<size_t>(entry.commentLength)).c_str(),
              last ? "" : ",");
}

}  // namespace

int RunList(const Arguments& args) {
  const ParsedOptions options = ParseOptions(args, {{"--json", false}});
  const Command* self = FindCommand("l");
  if (!options.error.empty()) return UsageError(self, options.error);
  if (options.positional.size() != 1) return UsageError(self, "give exactly one archive");

  CliReader reader(options.positional[0]);
  if (reader.OpenArchive(ToCorePath(options.positional[0])) != 0) return kExitFailed;
  const bool json = options.Has("--json");
  if (json) std::printf("[\n");
  ArchiveEntry entry;
  for (int32_t i = 0; i < reader.entryCount && reader.GetEntry(i, entry) == 0; ++i) {
    if (json) {
      PrintJsonObject(entry, i + 1 == reader.entryCount);
    } else {
      PrintTextLine(entry);
    }
  }
  if (json) std::printf("]\n");
  return reader.Failed() ? kExitFailed : kExitOk;
}

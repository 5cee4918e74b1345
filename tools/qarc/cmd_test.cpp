// qarc t: decodes every entry and verifies its checksum, writing nothing. The reader's
// Extract always writes the entry it is asked for, so this drives ExtractOrSkip, which
// discards an entry when told not to write, one entry after the other.
#include <cstdio>

#include "tools/qarc/cli_paths.h"
#include "tools/qarc/cli_reader.h"
#include "tools/qarc/commands.h"
#include "tools/qarc/options.h"

int RunTest(const Arguments& args) {
  const ParsedOptions options = ParseOptions(args, {});
  const Command* self = FindCommand("t");
  if (!options.error.empty()) return UsageError(self, options.error);
  if (options.positional.size() != 1) return UsageError(self, "give exactly one archive");

  CliReader reader(options.positional[0]);
  if (reader.OpenArchive(ToCorePath(options.positional[0])) != 0) return kExitFailed;
  for (int32_t i = reader.nextEntry; i < reader.entryCount; ++i) {
    reader.BeginEntry(reader.entries[i].name);
    const int32_t result = reader.ExtractOrSkip(false, i, "", 0);
    ++reader.nextEntry;  // as Extract does after every entry, failed or not
    if (result != 0) {
      // The decoder now stands inside this entry: nothing after it can be checked.
      reader.Report(result);
      return kExitFailed;
    }
  }
  if (reader.Failed()) return kExitFailed;
  std::printf("%d entries OK\n", static_cast<int>(reader.entryCount));
  return kExitOk;
}

// The shared front half of the reading commands (options) and the report at their end.
#include "tools/qarc/read_command.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "archive/status.h"
#include "tools/kit/entry_text.h"
#include "tools/kit/files.h"
#include "tools/kit/paths.h"
#include "tools/qarc/console.h"

std::optional<int> ParseReadCommand(const Command* self, const Arguments& args,
                                    std::vector<OptionSpec> extra, ReadCommand& out) {
  extra.push_back({"-x", true, true});
  extra.push_back({"--volume-dir", true});
  extra.push_back({"--codepage", true});
  extra.push_back({"-q", false});
  out.options = ParseOptions(args, extra);
  const ParsedOptions& options = out.options;
  if (options.helpWanted) return PrintHelp(self);
  if (!options.error.empty()) return UsageError(self, options.error);
  if (options.positional.empty()) return UsageError(self, "no archive given");
  if (options.Has("--codepage") && !ParseCodePage(options.Value("--codepage"), out.codePage))
    return UsageError(self, "unknown code page '" + options.Value("--codepage") + "'");
  if (options.Has("--volume-dir") && options.Value("--volume-dir").empty())
    return UsageError(self, "--volume-dir needs a folder");
  if (options.Has("--volume-dir")) {
    // Looked at now, not only once a volume is missing: a device or a file given for the
    // folder is a mistake whether or not the run would have needed it. A folder that is
    // not there yet may be one a medium is mounted at when it is asked for.
    std::error_code code;
    const bool there = std::filesystem::exists(std::filesystem::path(options.Value("--volume-dir")), code);
    const std::string notFolder = there ? NotAFolder(options.Value("--volume-dir")) : "";
    if (!notFolder.empty()) {
      PrintProblem({options.Value("--volume-dir"), notFolder + " (--volume-dir)"});
      return kExitFatal;
    }
  }
  out.archive = options.positional[0];
  out.patterns.includes.assign(options.positional.begin() + 1, options.positional.end());
  out.patterns.excludes = options.All("-x");
  out.patterns.page = out.codePage;
  out.settings.volumeDir = options.Value("--volume-dir");
  out.settings.codePage = out.codePage;
  out.settings.outputFile = console::StandardOutputFile();
  out.interactive = console::StdinIsTerminal() && console::StderrIsTerminal();
  out.showProgress = !options.Has("-q") && console::StderrIsTerminal();
  out.keepGoing = options.Has("--keep-going");
  return std::nullopt;
}

std::vector<OptionSpec> SalvageOptions(bool report) {
  // Built whole rather than grown: GCC 12 takes a push_back onto a one-element vector for
  // a write past its end in the 32-bit UBSan build (-Warray-bounds).
  if (report) return {{"--keep-going", false}, {"--json", false}};
  return {{"--keep-going", false}};
}

int RunExit(TerminalReporter& reporter, const WorstSeverity& worst) {
  reporter.Note(ExitFor(worst));
  return reporter.Exit();
}

namespace {

const char* StateName(EntryState state) {
  switch (state) {
    case EntryState::kOk: return "ok";
    case EntryState::kWritten: return "written";
    case EntryState::kKeptExisting: return "kept existing";
    case EntryState::kDamaged: return "damaged";
    case EntryState::kDamagedCopy: return "damaged copy";
    case EntryState::kFailed: return "failed";
    case EntryState::kNotReached: return "not reached";
  }
  return "not reached";
}

// The entry came back as it should: checked, written, or an existing file kept by choice.
bool CameBack(EntryState state) {
  return state == EntryState::kOk || state == EntryState::kWritten || state == EntryState::kKeptExisting;
}

void PrintJsonReport(const ReaderHost& reader, const std::string& archive,
                     const ChosenEntries& entries, const std::vector<EntryOutcome>& outcomes,
                     CodePage page) {
  for (int32_t i = 0; i < reader.entryCount; ++i) {
    if (!entries.chosen[static_cast<size_t>(i)]) continue;
    const ArchiveEntry& entry = reader.entries[i];
    const EntryOutcome& outcome = outcomes[static_cast<size_t>(i)];
    std::printf("{\"archive\": %s, \"index\": %d, \"name\": %s, \"size\": %u, "
                "\"state\": \"%s\", \"volume\": ",
                JsonString(archive).c_str(), static_cast<int>(i),
                JsonString(ToUtf8(entry.name, std::strlen(entry.name), page)).c_str(),
                static_cast<unsigned>(entry.size), StateName(outcome.state));
    if (outcome.volume > 0) {
      std::printf("%d", static_cast<int>(outcome.volume));
    } else {
      std::printf("null");
    }
    if (outcome.state == EntryState::kDamagedCopy)
      std::printf(", \"copy\": %s, \"copyBytes\": %llu", JsonString(outcome.copy).c_str(),
                  static_cast<unsigned long long>(outcome.copyBytes));
    std::printf("}\n");
  }
}

// The lines of the chosen entries that did not come back; a run of more than three not
// reached takes one line.
void PrintEntriesNotBack(const ReaderHost& reader, const ChosenEntries& entries,
                         const std::vector<EntryOutcome>& outcomes, CodePage page) {
  const auto chosen = [&](int32_t i) { return entries.chosen[static_cast<size_t>(i)]; };
  const auto name = [&](int32_t i) {
    return ForTerminal(ForDisplay(NameForSystem(reader.entries[i].name, page)));
  };
  for (int32_t i = 0; i < reader.entryCount; ++i) {
    const EntryOutcome& outcome = outcomes[static_cast<size_t>(i)];
    if (!chosen(i) || CameBack(outcome.state)) continue;
    if (outcome.state == EntryState::kNotReached) {
      int32_t end = i, runCount = 0;
      for (int32_t k = i; k < reader.entryCount; ++k) {
        if (!chosen(k)) continue;
        if (outcomes[static_cast<size_t>(k)].state != EntryState::kNotReached) break;
        end = k;
        ++runCount;
      }
      if (runCount > 3) {
        std::printf("  %-11s  %d entries, %s ... %s\n", StateName(outcome.state), runCount,
                    name(i).c_str(), name(end).c_str());
        i = end;
        continue;
      }
    }
    std::printf("  %-11s  %10u  %s", StateName(outcome.state),
                static_cast<unsigned>(reader.entries[i].size), name(i).c_str());
    if (outcome.volume > 0) std::printf("  (volume %d)", static_cast<int>(outcome.volume));
    if (outcome.state == EntryState::kDamagedCopy)
      std::printf(", kept as %s (%llu bytes decoded)", ForTerminal(outcome.copy).c_str(),
                  static_cast<unsigned long long>(outcome.copyBytes));
    if (outcome.fate == FileFate::kNoCopy) std::printf(", nothing recovered: no copy made");
    std::printf("\n");
  }
}

}  // namespace

void PrintEntryReport(const ReaderHost& reader, const std::string& archive,
                      const ChosenEntries& entries, const std::vector<EntryOutcome>& outcomes,
                      bool json, bool keepGoing, CodePage page, bool extraction) {
  if (json) {
    PrintJsonReport(reader, archive, entries, outcomes, page);
    return;
  }
  const OutcomeCounts counts = CountOutcomes(entries, outcomes);
  const int chosenCount = counts.Chosen();
  const int cameBack = counts.Of(EntryState::kOk) + counts.Of(EntryState::kWritten) +
                       counts.Of(EntryState::kKeptExisting);
  if (cameBack == chosenCount) return;
  std::printf("%s: what came back of %d entr%s:\n", ForTerminal(archive).c_str(), chosenCount,
              chosenCount == 1 ? "y" : "ies");
  PrintEntriesNotBack(reader, entries, outcomes, page);
  if (!reader.DataEnd().empty())
    std::printf("  the data ended %s\n", ForTerminal(reader.DataEnd()).c_str());
  // The count by state: the first of ok or written (an extraction), damaged and not
  // reached always, the others when they came up.
  const EntryState first = extraction ? EntryState::kWritten : EntryState::kOk;
  std::printf("  %d %s", counts.Of(first), StateName(first));
  const auto optional = [&](EntryState state) {
    if (counts.Of(state) > 0) std::printf(", %d %s", counts.Of(state), StateName(state));
  };
  if (extraction) optional(EntryState::kKeptExisting);
  std::printf(", %d damaged", counts.Of(EntryState::kDamaged));
  optional(EntryState::kDamagedCopy);
  std::printf(", %d not reached", counts.Of(EntryState::kNotReached));
  optional(EntryState::kFailed);
  std::printf("\n");
  if (!keepGoing && counts.checksumMismatch && reader.DataEnd().empty() &&
      counts.Of(EntryState::kNotReached) > 0)
    std::printf("  --keep-going decodes on after a checksum or digest mismatch\n");
}

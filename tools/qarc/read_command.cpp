// The shared front half of the reading commands: options, and the chosen entries.
#include "tools/qarc/read_command.h"

#include <cstdio>
#include <cstring>

#include "archive/status.h"

#include "tools/kit/paths.h"
#include "tools/qarc/console.h"
#include "tools/kit/entry_text.h"
#include "tools/qarc/pattern.h"

int ParseReadCommand(const Command* self, const Arguments& args,
                     std::vector<OptionSpec> extra, ReadCommand& out) {
  extra.push_back({"-x", true});
  extra.push_back({"--volume-dir", true});
  extra.push_back({"--codepage", true});
  extra.push_back({"-q", false});
  out.options = ParseOptions(args, extra);
  const ParsedOptions& options = out.options;
  if (!options.error.empty()) return UsageError(self, options.error);
  if (options.positional.empty()) return UsageError(self, "no archive given");
  if (options.Has("--codepage") && !ParseCodePage(options.Value("--codepage"), out.codePage))
    return UsageError(self, "unknown code page '" + options.Value("--codepage") + "'");
  if (options.Has("--volume-dir") && options.Value("--volume-dir").empty())
    return UsageError(self, "--volume-dir needs a folder");
  out.archive = options.positional[0];
  out.patterns.assign(options.positional.begin() + 1, options.positional.end());
  out.settings.volumeDir = options.Value("--volume-dir");
  out.settings.codePage = out.codePage;
  // Questions need a person who reads standard error and answers on standard input.
  out.settings.interactive = console::StdinIsTerminal() && console::StderrIsTerminal();
  out.showProgress = !options.Has("-q") && console::StderrIsTerminal();
  out.keepGoing = options.Has("--keep-going");
  return kExitOk;
}

std::vector<OptionSpec> SalvageOptions(bool report) {
  // Built whole rather than grown: GCC 12 takes a push_back onto a one-element vector for
  // a write past its end in the 32-bit UBSan build (-Warray-bounds).
  if (report) return {{"--keep-going", false}, {"--json", false}};
  return {{"--keep-going", false}};
}

int ChooseEntries(const ArchiveReader& reader, const ReadCommand& command,
                  std::vector<bool>& chosen, int32_t& last) {
  EntrySelection selection(command.patterns, command.options.All("-x"), command.codePage);
  chosen.assign(static_cast<size_t>(reader.entryCount), false);
  last = -1;
  for (int32_t i = 0; i < reader.entryCount; ++i) {
    chosen[static_cast<size_t>(i)] = selection.Selects(reader.entries[i].name);
    if (chosen[static_cast<size_t>(i)]) last = i;
  }
  int code = kExitOk;
  for (const std::string& pattern : selection.Unmatched()) {
    std::fprintf(stderr, "qarc: %s: no entry matches\n", ForTerminal(pattern).c_str());
    code = kExitWarning;
  }
  return code;
}

bool DecodeInto(CliReader& reader, platform::FileHandle file, ExitCode& exit) {
  const int32_t result = reader.DecodeNext(file);
  if (result == Ok) return true;
  exit.Note(reader.ExitFor(result));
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

namespace {

const char* StateName(EntryState state) {
  switch (state) {
    case EntryState::kOk: return "ok";
    case EntryState::kDamaged: return "damaged";
    case EntryState::kFailed: return "failed";
    default: return "not reached";
  }
}

}  // namespace

std::vector<EntryOutcome> RunEntries(CliReader& reader, const std::vector<bool>& chosen,
                                     int32_t last, bool keepGoing, ProgressMeter& meter,
                                     ExitCode& exit, const ChosenEntryFn& handle) {
  std::vector<EntryOutcome> outcomes(static_cast<size_t>(reader.entryCount));
  reader.ShowProgressOn(&meter);
  uint64_t base = 0;
  for (int32_t i = 0; i <= last; ++i) {
    const ArchiveEntry& entry = reader.entries[i];
    EntryOutcome& outcome = outcomes[static_cast<size_t>(i)];
    reader.BeginEntry(entry.name);
    reader.SetProgressBase(base);
    outcome.volume = reader.CurrentVolumeNumber();
    bool goOn = chosen[static_cast<size_t>(i)] ? handle(i, entry)
                                               : DecodeInto(reader, platform::kFileError, exit);
    outcome.result = reader.LastResult();
    outcome.state = StateFor(outcome.result);
    if (outcome.state == EntryState::kNotReached) outcome.volume = 0;
    if (!goOn && keepGoing && outcome.result == ChecksumMismatch)
      goOn = reader.ContinueAfterChecksumMismatch();
    if (!goOn) break;
    base += entry.size;
  }
  meter.Finish();
  reader.ShowProgressOn(nullptr);
  return outcomes;
}

void PrintEntryReport(const CliReader& reader, const std::string& archive,
                      const std::vector<bool>& chosen, const std::vector<EntryOutcome>& outcomes,
                      bool json, bool keepGoing, CodePage page) {
  int counts[4] = {};
  for (int32_t i = 0; i < reader.entryCount; ++i)
    if (chosen[static_cast<size_t>(i)]) ++counts[static_cast<int>(outcomes[static_cast<size_t>(i)].state)];
  const int chosenCount = counts[0] + counts[1] + counts[2] + counts[3];
  if (json) {
    for (int32_t i = 0; i < reader.entryCount; ++i) {
      if (!chosen[static_cast<size_t>(i)]) continue;
      const ArchiveEntry& entry = reader.entries[i];
      const EntryOutcome& outcome = outcomes[static_cast<size_t>(i)];
      std::printf("{\"archive\": %s, \"index\": %d, \"name\": %s, \"size\": %u, "
                  "\"state\": \"%s\", \"volume\": ",
                  JsonString(archive).c_str(), static_cast<int>(i),
                  JsonString(ToUtf8(entry.name, std::strlen(entry.name), page)).c_str(),
                  static_cast<unsigned>(entry.size), StateName(outcome.state));
      if (outcome.volume > 0) {
        std::printf("%d}\n", static_cast<int>(outcome.volume));
      } else {
        std::printf("null}\n");
      }
    }
    return;
  }
  if (counts[static_cast<int>(EntryState::kOk)] == chosenCount) return;
  std::printf("%s: what came back of %d entr%s:\n", ForTerminal(archive).c_str(), chosenCount,
              chosenCount == 1 ? "y" : "ies");
  const auto name = [&](int32_t i) {
    return ForTerminal(ForDisplay(NameForSystem(reader.entries[i].name, page)));
  };
  bool stoppedAtChecksum = false;
  for (int32_t i = 0; i < reader.entryCount; ++i) {
    const EntryOutcome& outcome = outcomes[static_cast<size_t>(i)];
    if (!chosen[static_cast<size_t>(i)] || outcome.state == EntryState::kOk) continue;
    if (outcome.state == EntryState::kNotReached) {
      // The chosen entries not reached from here on: one line for a long run of them.
      int32_t end = i, runCount = 0;
      for (int32_t k = i; k < reader.entryCount; ++k) {
        if (!chosen[static_cast<size_t>(k)]) continue;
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
    if (outcome.result == ChecksumMismatch) stoppedAtChecksum = true;
    std::printf("  %-11s  %10u  %s", StateName(outcome.state),
                static_cast<unsigned>(reader.entries[i].size), name(i).c_str());
    if (outcome.volume > 0) std::printf("  (volume %d)", static_cast<int>(outcome.volume));
    std::printf("\n");
  }
  if (!reader.DataEnd().empty())
    std::printf("  the data ended %s\n", ForTerminal(reader.DataEnd()).c_str());
  std::printf("  %d ok, %d damaged, %d not reached", counts[static_cast<int>(EntryState::kOk)],
              counts[static_cast<int>(EntryState::kDamaged)],
              counts[static_cast<int>(EntryState::kNotReached)]);
  if (counts[static_cast<int>(EntryState::kFailed)] > 0)
    std::printf(", %d failed", counts[static_cast<int>(EntryState::kFailed)]);
  std::printf("\n");
  if (!keepGoing && stoppedAtChecksum && reader.DataEnd().empty() &&
      counts[static_cast<int>(EntryState::kNotReached)] > 0)
    std::printf("  --keep-going decodes on after a checksum mismatch\n");
}

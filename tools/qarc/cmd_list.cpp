// qarc l: a table of the chosen entries (size, date and time, name) with totals and the
// archive's size on disk, or with --json one array holding an object per archive: the
// header fields the reader keeps, the volumes with their sizes and every field of each
// chosen file-table record, texts as UTF-8 from the chosen code page.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/kit/entry_text.h"
#include "tools/kit/paths.h"
#include "tools/kit/read/archive_input.h"
#include "tools/kit/read/listing.h"
#include "tools/qarc/read_command.h"

namespace {

// Turns stored bytes into printable text. The length is passed in because names are measured with
// strlen and comments by their commentLength. The code page matters only off Windows, where the
// bytes are converted to UTF-8 first and ForTerminal then works on the converted text.
std::string Text(const char* bytes, size_t length, CodePage page) {
#ifdef _WIN32
  (void)page;  // the console shows the archive's ANSI bytes as they are
  return ForTerminal(std::string(bytes, length));
#else
  return ForTerminal(ToUtf8(bytes, length, page));
#endif
}

// Walks the whole file table in stored order and prints the chosen entries. The totals below the
// table come ready-made from the listing and are not added up here.
void PrintTable(const ArchiveReader& reader, const ArchiveListing& listing, CodePage page) {
  std::printf("      Size  Date       Time UTC  Name\n");
  std::printf("----------  ---------- --------  ----\n");
  for (int32_t i = 0; i < reader.entryCount; ++i) {
    // chosen holds one flag per file-table record, so the same index serves it and reader.entries.
    if (!listing.entries.chosen[static_cast<size_t>(i)]) continue;
    const ArchiveEntry& entry = reader.entries[i];
    std::printf("%10u  %s  %s\n", static_cast<unsigned>(entry.size),
                DosDateTimeText(entry.dosDate, entry.dosTime).c_str(),
                Text(entry.name, std::strlen(entry.name), page).c_str());
    // A comment gets a line of its own, padded by 34 columns so that its bracket stands one column
    // to the right of where names start. Without a comment no second line is printed.
    if (entry.commentLength > 0)
      std::printf("%32s  (%s)\n", "",
                  Text(entry.comment, static_cast<size_t>(entry.commentLength), page).c_str());
  }
  std::printf("----------                       ----\n");
  std::printf("%10llu                       %d file%s\n",
              static_cast<unsigned long long>(listing.bytes), listing.files,
              listing.files == 1 ? "" : "s");
  std::printf("archive: %llu bytes in %d volume%s",
              static_cast<unsigned long long>(listing.archiveBytes),
              static_cast<int>(listing.volumes.size()), listing.volumes.size() == 1 ? "" : "s");
  // A negative value means there is no ratio to show. Otherwise the value is in tenths of a
  // percent: 286 prints as 28.6%.
  const long long tenths = listing.RatioTenths();
  // The archive's size covers all its entries, so setting it against the listed bytes makes sense
  // only when every entry is listed; a selection by pattern gets no percentage.
  if (tenths >= 0 && listing.files == reader.entryCount)
    std::printf(", %lld.%lld%% of the data", tenths / 10, tenths % 10);
  std::printf("\n");
}

// The index is the position in the file table, not among the printed entries, so it has gaps when
// only some are chosen. Name and comment are converted to UTF-8 on every system here, unlike in
// Text. JSON allows no comma after the last element, hence the last flag.
void PrintJsonEntry(int32_t index, const ArchiveEntry& entry, CodePage page, bool last) {
  // The first ten characters are taken as the date and those from position 11 as the time; the
  // separator between them becomes T and a Z marks UTC. The text must have at least 11 characters,
  // or substr throws.
  const std::string date = DosDateTimeText(entry.dosDate, entry.dosTime);
  std::printf("      {\"index\": %d, \"name\": %s, \"comment\": %s, \"commentLength\": %d, "
              "\"size\": %u, \"dosDate\": %u, \"dosTime\": %u, \"dateTime\": %s}%s\n",
              static_cast<int>(index),
              JsonString(ToUtf8(entry.name, std::strlen(entry.name), page)).c_str(),
              JsonString(ToUtf8(entry.comment, static_cast<size_t>(entry.commentLength), page)).c_str(),
              static_cast<int>(entry.commentLength), static_cast<unsigned>(entry.size),
              static_cast<unsigned>(entry.dosDate), static_cast<unsigned>(entry.dosTime),
              JsonString(date.substr(0, 10) + "T" + date.substr(11) + "Z").c_str(), last ? "" : ",");
}

// Ends without a line break after the closing brace, because what follows depends on the caller:
// ListArchive puts a comma before the next object, RunList a line break before the closing
// bracket.
void PrintJson(const ArchiveReader& reader, const std::string& archive,
               const ArchiveListing& listing, CodePage page) {
  std::printf("  {\n    \"archive\": %s,\n", JsonString(archive).c_str());
  std::printf("    \"majorVersion\": %u,\n    \"minorVersion\": %u,\n",
              static_cast<unsigned>(reader.majorVersion), static_cast<unsigned>(reader.minorVersion));
  std::printf("    \"entryCount\": %d,\n    \"windowBits\": %u,\n",
              static_cast<int>(reader.entryCount), static_cast<unsigned>(reader.windowBits));
  std::printf("    \"archiveSize\": %llu,\n    \"volumes\": [",
              static_cast<unsigned long long>(listing.archiveBytes));
  // The comma goes before each volume but the first, so no count of what is still to come is
  // needed.
  for (size_t k = 0; k < listing.volumes.size(); ++k)
    std::printf("%s\n      {\"name\": %s, \"size\": %llu}", k ? "," : "",
                JsonString(listing.volumes[k].name).c_str(),
                static_cast<unsigned long long>(listing.volumes[k].size));
  std::printf("\n    ],\n    \"listedFiles\": %d,\n    \"listedSize\": %llu,\n", listing.files,
              static_cast<unsigned long long>(listing.bytes));
  std::printf("    \"entries\": [\n");
  // Counts the entries printed so far to find the last one. This needs listing.files to be the
  // number of chosen flags: with 3 chosen out of 10, the third gets no comma, wherever it stands
  // in the table.
  int printed = 0;
  for (int32_t i = 0; i < reader.entryCount; ++i)
    if (listing.entries.chosen[static_cast<size_t>(i)])
      PrintJsonEntry(i, reader.entries[i], page, ++printed == listing.files);
  std::printf("    ]\n  }");
}

// One archive of the input: its table, or its object of the JSON array (after a comma
// for all but the first).
void ListArchive(ReaderHost& reader, const ReadCommand& command, EntrySelection& selection,
                 const FoundArchive& archive, const ArchiveInput& input, int& listed) {
  // The selection is shared by all archives of the run, and RunList reports the unmatched patterns
  // only after the last of them.
  const ArchiveListing listing =
      ListingOf(reader, ChooseEntries(reader, selection), input, archive, command.settings.volumeDir);
  if (command.options.Has("--json")) {
    std::printf("%s", listed == 0 ? "" : ",\n");
    PrintJson(reader, archive.display, listing, command.codePage);
  } else {
    // A heading names the archive only when the input is a container of archives; a blank line
    // sets it off from the table before it.
    if (input.Contained())
      std::printf("%s%s:\n", listed == 0 ? "" : "\n", ForTerminal(archive.display).c_str());
    PrintTable(reader, listing, command.codePage);
  }
  // Raised only after printing, so that 0 still means "first" for the separators above; RunList
  // reads it again to close the array.
  ++listed;
}

}  // namespace

int RunList(const Arguments& args) {
  ReadCommand command;
  if (const std::optional<int> end = ParseReadCommand(FindCommand("l"), args, {{"--json", false}}, command))
    return *end;
  const bool json = command.options.Has("--json");
  int listed = 0;
  // Opened only after the command line was accepted, so help and usage errors print no bracket,
  // and before the input is read, so a run that lists nothing still gives a valid empty array.
  if (json) std::printf("[\n");
  TerminalReporter reporter(command.interactive);
  EntrySelection selection = SelectionOf(command.patterns);
  const WorstSeverity worst = ForEachArchive(
      command.archive, command.settings, reporter,
      [&](ReaderHost& reader, const FoundArchive& archive, const ArchiveInput& input,
          WorstSeverity&) { ListArchive(reader, command, selection, archive, input, listed); });
  if (json) std::printf("%s]\n", listed == 0 ? "" : "\n");
  ReportUnmatched(selection, reporter);
  return RunExit(reporter, worst);
}

// qarc l: a table of the entries (size, date and time, name) with totals, or with --json
// one array holding an object per archive: the header fields the reader keeps and every
// field of each file-table record, texts as UTF-8 from the chosen code page.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/qarc/cli_paths.h"
#include "tools/qarc/entry_text.h"
#include "tools/qarc/read_command.h"

namespace {

std::string Text(const char* bytes, size_t length, CodePage page) {
#ifdef _WIN32
  (void)page;  // the console shows the archive's ANSI bytes as they are
  return std::string(bytes, length);
#else
  return ToUtf8(bytes, length, page);
#endif
}

void PrintTable(const ArchiveReader& reader, CodePage page) {
  std::printf("      Size  Date       Time      Name\n");
  std::printf("----------  ---------- --------  ----\n");
  uint64_t total = 0;
  for (int32_t i = 0; i < reader.entryCount; ++i) {
    const ArchiveEntry& entry = reader.entries[i];
    total += entry.size;
    std::printf("%10u  %s  %s\n", static_cast<unsigned>(entry.size),
                DosDateTimeText(entry.dosDate, entry.dosTime).c_str(),
                Text(entry.name, std::strlen(entry.name), page).c_str());
    if (entry.commentLength > 0)
      std::printf("%32s  (%s)\n", "",
                  Text(entry.comment, static_cast<size_t>(entry.commentLength), page).c_str());
  }
  std::printf("----------                       ----\n");
  std::printf("%10llu                       %d file%s\n", static_cast<unsigned long long>(total),
              static_cast<int>(reader.entryCount), reader.entryCount == 1 ? "" : "s");
}

void PrintJsonEntry(int32_t index, const ArchiveEntry& entry, CodePage page, bool last) {
  const std::string date = DosDateTimeText(entry.dosDate, entry.dosTime);
  std::printf("      {\"index\": %d, \"name\": %s, \"comment\": %s, \"commentLength\": %d, "
              "\"size\": %u, \"dosDate\": %u, \"dosTime\": %u, \"dateTime\": %s}%s\n",
              static_cast<int>(index),
              JsonString(ToUtf8(entry.name, std::strlen(entry.name), page)).c_str(),
              JsonString(ToUtf8(entry.comment, static_cast<size_t>(entry.commentLength), page)).c_str(),
              static_cast<int>(entry.commentLength), static_cast<unsigned>(entry.size),
              static_cast<unsigned>(entry.dosDate), static_cast<unsigned>(entry.dosTime),
              JsonString(date.substr(0, 10) + "T" + date.substr(11)).c_str(), last ? "" : ",");
}

void PrintJson(const ArchiveReader& reader, const std::string& archive, CodePage page) {
  std::printf("[\n  {\n    \"archive\": %s,\n", JsonString(archive).c_str());
  std::printf("    \"majorVersion\": %u,\n    \"minorVersion\": %u,\n",
              static_cast<unsigned>(reader.majorVersion), static_cast<unsigned>(reader.minorVersion));
  std::printf("    \"entryCount\": %d,\n    \"windowBits\": %u,\n",
              static_cast<int>(reader.entryCount), static_cast<unsigned>(reader.windowBits));
  std::printf("    \"entries\": [\n");
  for (int32_t i = 0; i < reader.entryCount; ++i)
    PrintJsonEntry(i, reader.entries[i], page, i + 1 == reader.entryCount);
  std::printf("    ]\n  }\n]\n");
}

}  // namespace

int RunList(const Arguments& args) {
  ReadCommand command;
  if (const int code = ParseReadCommand(FindCommand("l"), args, {{"--json", false}}, false, command))
    return code;
  CliReader reader(command.archive, command.settings);
  if (reader.OpenArchive(ToCorePath(command.archive)) != Ok) return ExitForStatus(reader.status);
  if (command.options.Has("--json")) {
    PrintJson(reader, command.archive, command.codePage);
  } else {
    PrintTable(reader, command.codePage);
  }
  return kExitOk;
}

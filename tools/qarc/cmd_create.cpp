// qarc c: packs the given files into a new archive with the writer, optionally cut into
// volumes. Each file is stored under the path given (with '\' separators) and its time of
// last change as MS-DOS date and time in UTC, since the reader stamps extracted files
// with it unconverted.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "archive/output_files.h"
#include "archive/writer/archive_writer.h"
#include "tools/qarc/cli_paths.h"
#include "tools/qarc/commands.h"
#include "tools/qarc/options.h"

namespace {

namespace fs = std::filesystem;

// The earliest time the packed date holds (1980-01-01 00:00:00); it also stands in for
// times outside 1980..2107.
constexpr uint16_t kFirstDosDate = (1 << 5) | 1;

const char* DescribeWriterStatus(WriterStatus status) {
  switch (status) {
    case WriterStatus::kOk: return "ok";
    case WriterStatus::kBadWindowBits: return "window bits must be 10 to 21";
    case WriterStatus::kBadLevel: return "level must be 1 (fastest) to 9 (smallest)";
    case WriterStatus::kBadVolumeSize: return "volume size must be 3 bytes or more";
    case WriterStatus::kTooManyEntries: return "more than 65535 files";
    case WriterStatus::kNameTooLong: return "a name is longer than 32767 bytes";
    case WriterStatus::kCommentTooLong: return "a comment is longer than 32767 bytes";
    case WriterStatus::kEntryTooLarge: return "a file is larger than 2 GB";
    case WriterStatus::kTooManyVolumes: return "more than 65535 volumes";
    case WriterStatus::kBadTestFault: return "bad test fault";
    case WriterStatus::kOutOfMemory: return "out of memory";
    case WriterStatus::kCreateFailed: return "cannot create a volume file";
    case WriterStatus::kWriteFailed: return "cannot write a volume file";
  }
  return "unknown writer failure";
}

void ToDosDateTime(const fs::file_time_type& time, uint16_t& dosDate, uint16_t& dosTime) {
  using namespace std::chrono;
  const auto utc = time_point_cast<seconds>(file_clock::to_sys(time));
  const sys_days day = floor<days>(utc);
  const year_month_day date(day);
  const hh_mm_ss<seconds> clock(utc - day);
  const int yearValue = static_cast<int>(date.year());
  if (yearValue < 1980 || yearValue > 2107) {
    dosDate = kFirstDosDate;
    dosTime = 0;
    return;
  }
  dosDate = static_cast<uint16_t>(((yearValue - 1980) << 9) |
                                  (static_cast<unsigned>(date.month()) << 5) |
                                  static_cast<unsigned>(date.day()));
  dosTime = static_cast<uint16_t>((clock.hours().count() << 11) |
                                  (clock.minutes().count() << 5) | (clock.seconds().count() / 2));
}

// The name under which a file is stored: its path with '\' separators and without
// leading ".\" components. Empty when the reader would refuse to extract it (absolute,
// with a drive, climbing with "..", or too long).
std::string StoredName(const std::string& userPath) {
  std::string name = ToCorePath(userPath);
  while (name.size() > 2 && name.compare(0, 2, ".\\") == 0) name.erase(0, 2);
  char path[kOutputPathSize];
  return OutputPath("", name.c_str(), 1, path) ? name : std::string();
}

bool ReadEntry(const std::string& userPath, WriterEntry& entry) {
  std::error_code error;
  if (!fs::is_regular_file(userPath, error)) {
    std::fprintf(stderr, "qarc: %s: not a regular file\n", userPath.c_str());
    return false;
  }
  entry.name = StoredName(userPath);
  if (entry.name.empty()) {
    std::fprintf(stderr, "qarc: %s: give a relative path that stays below the current directory\n",
                 userPath.c_str());
    return false;
  }
  std::ifstream in(userPath, std::ios::binary);
  entry.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const fs::file_time_type time = fs::last_write_time(userPath, error);
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "qarc: %s: cannot read\n", userPath.c_str());
    return false;
  }
  if (error) {
    entry.dosDate = kFirstDosDate;
    entry.dosTime = 0;
  } else {
    ToDosDateTime(time, entry.dosDate, entry.dosTime);
  }
  return true;
}

// A whole non-negative decimal number that fits in 32 bits.
bool ParseNumber(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  if (result > 0xFFFFFFFFu) return false;
  value = static_cast<uint32_t>(result);
  return true;
}

}  // namespace

int RunCreate(const Arguments& args) {
  const ParsedOptions options = ParseOptions(args, {{"-w", true}, {"-v", true}, {"-m", true}});
  const Command* self = FindCommand("c");
  if (!options.error.empty()) return UsageError(self, options.error);
  if (options.positional.size() < 2) return UsageError(self, "give an archive and at least one file");

  WriterOptions writerOptions;
  uint32_t number = 0;
  if (options.Has("-w")) {
    if (!ParseNumber(options.values.at("-w"), number)) return UsageError(self, "-w takes a number");
    writerOptions.windowBits = static_cast<int>(number > 255 ? 255 : number);
  }
  if (options.Has("-m")) {
    if (!ParseNumber(options.values.at("-m"), number)) return UsageError(self, "-m takes a number");
    writerOptions.level = static_cast<int>(number > 255 ? 255 : number);
  }
  if (options.Has("-v")) {
    if (!ParseNumber(options.values.at("-v"), number)) return UsageError(self, "-v takes a number");
    writerOptions.volumeSize = number;
  }

  std::vector<WriterEntry> entries;
  for (size_t i = 1; i < options.positional.size(); ++i) {
    entries.emplace_back();
    if (!ReadEntry(options.positional[i], entries.back())) return kExitFailed;
  }
  const std::string& archive = options.positional[0];
  WriterResult result = WriteArchive(entries, writerOptions);
  WriterStatus status = result.status;
  if (status == WriterStatus::kOk) status = WriteVolumeFiles(result.volumes, ToCorePath(archive));
  if (status != WriterStatus::kOk) {
    std::fprintf(stderr, "qarc: %s: %s\n", archive.c_str(), DescribeWriterStatus(status));
    return kExitFailed;
  }
  return kExitOk;
}

// qarc c: packs files and folders into a new archive with the writer, optionally cut into
// volumes. Each file is stored under the path given (with '\' separators) and its time of
// last change as MS-DOS date and time, UTC unless --local-time. The volumes are written
// under temporary names and renamed into place only when all of them are complete, so a
// failed or stopped run leaves no partial archive.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "archive/writer/archive_writer.h"
#include "tools/qarc/cli_paths.h"
#include "tools/qarc/console.h"
#include "tools/qarc/create_inputs.h"
#include "tools/qarc/dos_time.h"
#include "platform/platform.h"
#include "tools/qarc/commands.h"
#include "tools/qarc/options.h"
#include "tools/qarc/progress.h"

namespace {

namespace fs = std::filesystem;

// The writer's wording for its failures; the limits of the entries are met earlier with
// the name of the file concerned.
const char* DescribeWriterStatus(WriterStatus status) {
  switch (status) {
    case WriterStatus::kTooManyEntries: return "more than 65535 files";
    case WriterStatus::kNameTooLong: return "a name is longer than 32767 bytes";
    case WriterStatus::kCommentTooLong: return "the comment is longer than 32767 bytes";
    case WriterStatus::kEntryTooLarge: return "a file is larger than 2 GB";
    case WriterStatus::kTooManyVolumes: return "more than 65535 volumes: give a larger -v";
    case WriterStatus::kOutOfMemory: return "out of memory";
    case WriterStatus::kCreateFailed: return "cannot create a volume file";
    case WriterStatus::kWriteFailed: return "write error";
    default: return "the writer refused the settings";
  }
}

// A whole number within [low, high], with an optional k (1024) or M (1048576) suffix
// when suffixes is set.
bool ParseNumber(std::string text, bool suffixes, uint64_t low, uint64_t high, uint64_t& value) {
  uint64_t unit = 1;
  if (suffixes && !text.empty()) {
    const char last = text.back();
    if (last == 'k' || last == 'K') unit = 1024;
    if (last == 'm' || last == 'M') unit = 1024 * 1024;
    if (unit != 1) text.pop_back();
  }
  if (text.empty() || text.size() > 10) return false;
  uint64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  value = result * unit;
  return value >= low && value <= high;
}

// The smallest window that holds all input (matches never reach further back than the
// data), within the writer's 10..21 bits.
int BestWindowBits(uint64_t totalBytes) {
  int bits = static_cast<int>(kWriterMinWindowBits);
  while (bits < static_cast<int>(kWriterMaxWindowBits) && (uint64_t{1} << bits) < totalBytes) ++bits;
  return bits;
}

bool ReadData(const InputFile& file, bool localTime, WriterEntry& entry) {
  std::ifstream in(fs::path(file.path), std::ios::binary);
  entry.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return false;
  entry.name = file.storedName;
  DosDateTime time;
  ToDosDateTime(file.modified, localTime, time);
  entry.dosDate = time.date;
  entry.dosTime = time.time;
  return true;
}

void RemovePaths(const std::vector<std::string>& paths) {
  std::error_code code;
  for (const std::string& path : paths) fs::remove(path, code);
}

// Writes one volume through the platform layer (whose faults the tests inject).
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  const platform::FileHandle file = platform::CreateNewFile(ToCorePath(path).c_str());
  if (file == platform::kFileError) return false;
  constexpr size_t kChunk = 1 << 20;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size(); at += kChunk) {
    const int32_t count = static_cast<int32_t>(std::min(kChunk, bytes.size() - at));
    ok = platform::WriteBytes(file, bytes.data() + at, count) == count;
  }
  platform::CloseFile(file);
  return ok;
}

// Every volume under a temporary name first, then all renamed into place.
int WriteVolumes(const std::vector<std::vector<uint8_t>>& volumes, const std::string& archive) {
  std::vector<std::string> finals, temps;
  for (size_t k = 0; k < volumes.size(); ++k) {
    finals.push_back(ForDisplay(VolumeFileName(ToCorePath(archive), static_cast<int32_t>(k + 1))));
    temps.push_back(finals.back() + ".qtmp");
    std::error_code code;
    fs::remove(temps.back(), code);  // a leftover of a killed run
    if (!WriteWhole(temps.back(), volumes[k])) {
      std::fprintf(stderr, "qarc: %s: write error\n", finals.back().c_str());
      RemovePaths(temps);
      return kExitFatal;
    }
  }
  if (console::StopRequested()) {
    RemovePaths(temps);
    return kExitStopped;
  }
  for (size_t k = 0; k < volumes.size(); ++k) {
    std::error_code code;
    fs::rename(temps[k], finals[k], code);
    if (code) {
      std::fprintf(stderr, "qarc: %s: cannot rename into place\n", finals[k].c_str());
      RemovePaths(temps);
      return kExitFatal;
    }
  }
  return kExitOk;
}

struct CreateSettings {
  WriterOptions writer;
  bool windowGiven = false;
  std::string comment;
  bool localTime = false;
  CodePage page = CodePage::k1252;
  bool showProgress = false;
};

// The options of c; kExitOk or the usage error's code.
int ParseCreateOptions(const Command* self, const ParsedOptions& options, CreateSettings& out) {
  uint64_t number = 0;
  if (options.Has("-w")) {
    if (!ParseNumber(options.Value("-w"), false, kWriterMinWindowBits, kWriterMaxWindowBits, number))
      return UsageError(self, "-w takes a number of bits from 10 to 21");
    out.writer.windowBits = static_cast<int>(number);
    out.windowGiven = true;
  }
  if (options.Has("-m")) {
    if (!ParseNumber(options.Value("-m"), false, 1, 9, number))
      return UsageError(self, "-m takes a level from 1 (fastest) to 9 (smallest)");
    out.writer.level = static_cast<int>(number);
  }
  if (options.Has("-v")) {
    if (!ParseNumber(options.Value("-v"), true, 3, 0xFFFFFFFFu, number))
      return UsageError(self, "-v takes a size of 3 bytes or more (suffix k or M)");
    out.writer.volumeSize = static_cast<uint32_t>(number);
  }
  if (options.Has("--codepage") && !ParseCodePage(options.Value("--codepage"), out.page))
    return UsageError(self, "unknown code page '" + options.Value("--codepage") + "'");
  if (options.Has("--comment")) {
    if (!NameFromSystem(options.Value("--comment"), out.page, out.comment))
      return UsageError(self, "the comment has characters the code page cannot hold");
    if (out.comment.size() > kWriterMaxStringLength)
      return UsageError(self, "the comment is longer than 32767 bytes");
  }
  out.localTime = options.Has("--local-time");
  out.showProgress = !options.Has("-q") && console::StderrIsTerminal();
  return kExitOk;
}

// What the progress line shows while the writer codes: the entry's file as the user named
// it (the entries and the files are parallel vectors).
struct CreateProgress {
  ProgressMeter* meter;
  const std::vector<WriterEntry>* entries;
  const std::vector<InputFile>* files;

  static void Report(void* context, uint64_t done, uint64_t /*total*/, const WriterEntry* entry) {
    const CreateProgress& self = *static_cast<const CreateProgress*>(context);
    if (entry == nullptr) return self.meter->Finish();
    const size_t index = static_cast<size_t>(entry - self.entries->data());
    self.meter->Update(done, (*self.files)[index].path);
  }
};

}  // namespace

int RunCreate(const Arguments& args) {
  const Command* self = FindCommand("c");
  const ParsedOptions options =
      ParseOptions(args, {{"-w", true}, {"-v", true}, {"-m", true}, {"--comment", true},
                          {"--local-time", false}, {"--codepage", true}, {"-q", false}});
  if (!options.error.empty()) return UsageError(self, options.error);
  if (options.positional.size() < 2)
    return UsageError(self, "give an archive and at least one file or folder");
  CreateSettings settings;
  if (const int code = ParseCreateOptions(self, options, settings)) return code;

  // Until the volumes are written nothing is on disk: Ctrl-C may end the run at once.
  console::SetStopEndsAtOnce(true);
  ExitCode exit;
  std::vector<InputFile> files;
  const std::string& archive = options.positional[0];
  CollectInputs(Arguments(options.positional.begin() + 1, options.positional.end()), archive,
                settings.page, files, exit);
  if (exit.Value() == kExitFatal) return kExitFatal;
  if (files.empty()) {
    std::fprintf(stderr, "qarc: %s: no files to store\n", archive.c_str());
    return kExitFatal;
  }
  if (files.size() > kWriterMaxEntries) {
    std::fprintf(stderr, "qarc: %s: more than 65535 files\n", archive.c_str());
    return kExitFatal;
  }
  std::vector<WriterEntry> entries(files.size());
  uint64_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!ReadData(files[i], settings.localTime, entries[i])) {
      std::fprintf(stderr, "qarc: %s: cannot read\n", files[i].path.c_str());
      return kExitFatal;
    }
    total += entries[i].data.size();
  }
  if (!entries.empty()) entries[0].comment = settings.comment;
  if (!settings.windowGiven) settings.writer.windowBits = BestWindowBits(total);

  ProgressMeter meter(settings.showProgress, total);
  CreateProgress progress{&meter, &entries, &files};
  settings.writer.progress = CreateProgress::Report;
  settings.writer.progressContext = &progress;
  const WriterResult result = WriteArchive(entries, settings.writer);
  meter.Finish();
  if (result.status != WriterStatus::kOk) {
    std::fprintf(stderr, "qarc: %s: %s\n", archive.c_str(), DescribeWriterStatus(result.status));
    return result.status == WriterStatus::kOutOfMemory ? kExitNoMemory : kExitFatal;
  }
  console::SetStopEndsAtOnce(false);
  exit.Note(WriteVolumes(result.volumes, archive));
  return exit.Value();
}

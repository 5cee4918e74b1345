// qarc c: packs files and folders into a new archive with the streaming writer,
// optionally cut into volumes. Each file is stored under the path given (with '\'
// separators) and its time of last change as MS-DOS date and time, UTC unless
// --local-time. Files are read in pieces as the coding goes, so memory does not grow
// with the input. The volumes are written under temporary names and renamed into place
// only when all of them are complete, so a failed or stopped run leaves no partial
// archive.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "archive/volume_names.h"
#include "archive/writer/archive_writer.h"
#include "archive/writer/volume_files.h"
#include "tools/kit/paths.h"
#include "tools/qarc/console.h"
#include "tools/qarc/create_inputs.h"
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
    case WriterStatus::kInputTooLarge: return "the files together are 4 GB or more";
    default: return "the writer refused the settings";
  }
}

// The smallest window that holds all input (matches never reach further back than the
// data), within the writer's 10..21 bits.
int BestWindowBits(uint64_t totalBytes) {
  int bits = static_cast<int>(kWriterMinWindowBits);
  while (bits < static_cast<int>(kWriterMaxWindowBits) && (uint64_t{1} << bits) < totalBytes) ++bits;
  return bits;
}

// The files' bytes for the writer, read in pieces as it asks for them.
class FileSource : public EntrySource {
 public:
  explicit FileSource(const std::vector<InputFile>& files) : files_(files) {}

  bool Open(size_t index) override {
    index_ = index;
    read_ = 0;
    in_.open(fs::path(files_[index].path), std::ios::binary);
    return in_.is_open();
  }
  int64_t Read(uint8_t* buffer, size_t count) override {
    in_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    const std::streamsize got = in_.gcount();
    if (got == 0 && in_.bad()) return -1;
    if (got < static_cast<std::streamsize>(count)) in_.clear(in_.rdstate() & ~std::ios::failbit);
    if (in_.bad()) return -1;
    read_ += static_cast<uint64_t>(got);
    return static_cast<int64_t>(got);
  }
  void Close() override {
    // The table already holds the size found before reading: bytes added since are left
    // out of the archive, and the user is told. (A run that stopped early closes a file
    // it has not read to the end.)
    if (read_ == files_[index_].size && in_.good() &&
        in_.peek() != std::ifstream::traits_type::eof()) {
      std::fprintf(stderr, "qarc: %s: grew while it was read; stored as it was before\n",
                   files_[index_].path.c_str());
      grown_ = true;
    }
    in_.close();
    in_.clear();
  }
  bool Grown() const { return grown_; }

 private:
  const std::vector<InputFile>& files_;
  std::ifstream in_;
  size_t index_ = 0;
  uint64_t read_ = 0;  // bytes of the open file read so far
  bool grown_ = false;
};

// Every file of the folder whose followers are named as the archive's are (a.b.q and
// a.c.q both continue as a.002) and that is not a follower itself, with the signature at
// its start, is an archive that continues under the same names. Existing followers are
// the archive's own, to be replaced or removed, only when the archive itself exists and
// no such other archive does.
struct FollowerOwnership {
  bool own = false;
  std::string other;  // an other archive that shares the followers' names, if any
};

bool StartsWithSignature(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char bytes[2] = {};
  return in.read(bytes, 2) && bytes[0] == 'D' && bytes[1] == 'S';
}

FollowerOwnership FindOwnership(const std::string& archive) {
  FollowerOwnership result;
  const fs::path path(archive);
  const std::string name = path.filename().string();
  const std::string second = VolumeFileName(name, 2);
  std::error_code code;
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    const std::string other = it->path().filename().string();
    if (other == name || VolumeFileName(other, 2) != second) continue;
    if (FollowerNumber(name.c_str(), other.c_str()) != 0) continue;
    if (it->is_regular_file(code) && StartsWithSignature(it->path())) {
      result.other = (path.parent_path().empty() ? it->path().filename() : it->path()).string();
      return result;
    }
  }
  result.own = fs::is_regular_file(VolumeTarget(archive), code);
  return result;
}

// Removes the followers after the last volume written that an older, longer archive of
// the same name left: the reader never reaches them from the new archive, but they take
// room and look like a part of it.
void RemoveOldFollowers(const std::string& archive, int32_t volumes) {
  std::error_code code;
  for (int32_t number = volumes + 1; number <= 65535; ++number) {
    const std::string name = ForDisplay(VolumeFileName(ToCorePath(archive), number));
    if (!fs::is_regular_file(fs::symlink_status(name, code))) break;
    fs::remove(name, code);
  }
}

struct CreateSettings {
  WriterOptions writer;
  bool windowGiven = false;
  std::string comment;
  bool localTime = false;
  CodePage page = CodePage::k1252;
  bool showProgress = false;
  bool quiet = false;
};

// The options of c; kExitOk or the usage error's code.
int ParseCreateOptions(const Command* self, const ParsedOptions& options, CreateSettings& out) {
  const std::string problem = ParseWriterOptions(options, "-v", out.writer, out.windowGiven);
  if (!problem.empty()) return UsageError(self, problem);
  if (options.Has("--codepage") && !ParseCodePage(options.Value("--codepage"), out.page))
    return UsageError(self, "unknown code page '" + options.Value("--codepage") + "'");
  if (options.Has("--comment")) {
    if (!NameFromSystem(options.Value("--comment"), out.page, out.comment))
      return UsageError(self, "the comment has characters the code page cannot hold");
    if (out.comment.size() > kWriterMaxStringLength)
      return UsageError(self, "the comment is longer than 32767 bytes");
  }
  out.localTime = options.Has("--local-time");
  out.quiet = options.Has("-q");
  out.showProgress = !out.quiet && console::StderrIsTerminal();
  return kExitOk;
}

// What the progress line shows while the writer codes: the entry's file as the user named
// it. Ctrl-C is answered here: the writer stops and its temporary files go.
struct CreateProgress {
  ProgressMeter* meter;
  const std::vector<InputFile>* files;

  static bool Report(void* context, uint64_t done, uint64_t /*total*/, size_t entry) {
    const CreateProgress& self = *static_cast<const CreateProgress*>(context);
    if (console::progressHookForTests) console::progressHookForTests();
    if (entry == kNoEntry) {
      self.meter->Finish();
    } else {
      self.meter->Update(done, (*self.files)[entry].path);
    }
    return !console::StopRequested();
  }
};

// "3 files, 60313 bytes in, 9812 bytes out (16.3%), 1 volume, 0.4 s"
void PrintSummary(size_t files, uint64_t in, const StreamResult& result, double seconds) {
  const double ratio = in == 0 ? 0.0 : 100.0 * static_cast<double>(result.archiveBytes) /
                                           static_cast<double>(in);
  std::printf("%zu file%s, %llu bytes in, %llu bytes out (%.1f%%), %d volume%s, %.1f s\n",
              files, files == 1 ? "" : "s", static_cast<unsigned long long>(in),
              static_cast<unsigned long long>(result.archiveBytes), ratio, result.volumeCount,
              result.volumeCount == 1 ? "" : "s", seconds);
}

// The message for a run that failed; nothing of it is left on disk. Returns the exit code.
int ReportFailure(const std::string& archive, const StreamResult& result,
                  const std::vector<InputFile>& files, const VolumeFiles& volumes,
                  const FollowerOwnership& ownership) {
  switch (result.status) {
    case WriterStatus::kStopped:
      std::fprintf(stderr, "qarc: %s: stopped; nothing written\n", archive.c_str());
      return kExitStopped;
    case WriterStatus::kReadFailed:
      std::fprintf(stderr, "qarc: %s: cannot read; nothing written\n",
                   files[result.failedEntry].path.c_str());
      return kExitFatal;
    case WriterStatus::kInputChanged:
      std::fprintf(stderr, "qarc: %s: shrank while it was read; nothing written\n",
                   files[result.failedEntry].path.c_str());
      return kExitFatal;
    case WriterStatus::kCreateFailed:
    case WriterStatus::kWriteFailed:
      if (!volumes.Problem().empty()) {
        std::fprintf(stderr, "qarc: %s; nothing written\n", volumes.Problem().c_str());
        if (volumes.RefusedFollower()) {
          std::fprintf(stderr,
                       "qarc: the followers of %s are named from the text before the first "
                       "'.' of its name%s%s; choose a name that begins differently, or remove "
                       "the old volumes\n",
                       archive.c_str(), ownership.other.empty() ? "" : ", as are those of ",
                       ownership.other.c_str());
        }
        return kExitFatal;
      }
      break;
    default:
      break;
  }
  std::fprintf(stderr, "qarc: %s: %s\n", archive.c_str(), DescribeWriterStatus(result.status));
  return result.status == WriterStatus::kOutOfMemory ? kExitNoMemory : kExitFatal;
}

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
  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::vector<StreamEntry> entries = EntriesOf(files, settings.localTime);
  uint64_t total = 0;
  for (const InputFile& file : files) total += file.size;
  if (!entries.empty()) entries[0].comment = settings.comment;
  if (!settings.windowGiven) settings.writer.windowBits = BestWindowBits(total);

  // Nothing is changed at a name that cannot take the archive.
  const std::string problem = VolumeTargetProblem(archive);
  if (!problem.empty()) {
    std::fprintf(stderr, "qarc: %s: %s; nothing written\n", archive.c_str(), problem.c_str());
    return kExitFatal;
  }
  const FollowerOwnership ownership = FindOwnership(archive);
  const std::string corePath = ToCorePath(archive);
  VolumeFiles volumes(
      [&](int32_t number) { return ForDisplay(VolumeFileName(corePath, number)); },
      [&](int32_t, const std::string&) { return ownership.own; });

  // From here on temporary files are on disk: Ctrl-C is answered at the next report.
  console::SetStopEndsAtOnce(false);
  ProgressMeter meter(settings.showProgress, total);
  CreateProgress progress{&meter, &files};
  settings.writer.progress = CreateProgress::Report;
  settings.writer.progressContext = &progress;
  FileSource source(files);
  const StreamResult result = WriteArchiveStream(entries, source, volumes, settings.writer);
  meter.Finish();
  if (result.status != WriterStatus::kOk) {
    volumes.Discard();
    return ReportFailure(archive, result, files, volumes, ownership);
  }
  if (!volumes.Commit()) {
    std::fprintf(stderr, "qarc: %s\n", volumes.Problem().c_str());
    return kExitFatal;
  }
  if (ownership.own) RemoveOldFollowers(archive, result.volumeCount);
  if (source.Grown()) exit.Note(kExitWarning);
  if (!settings.quiet) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    PrintSummary(files.size(), total, result, SummarySeconds(elapsed.count()));
  }
  return exit.Value();
}

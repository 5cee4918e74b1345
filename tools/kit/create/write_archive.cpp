// The whole write of an archive from files: the checks of the target, the streaming
// writer fed by the files, the volumes committed or discarded, and every failure worded
// as the problem it is for the user.
#include "tools/kit/create/write_archive.h"

#include <filesystem>

#include "archive/volume_names.h"
#include "archive/writer/volume_files.h"
#include "tools/kit/create/file_source.h"
#include "tools/kit/create/followers.h"
#include "tools/kit/dos_time.h"
#include "tools/kit/paths.h"

namespace {

// The writer's progress as the reporter's: the item is the file being coded, as found.
struct ProgressRelay {
  Reporter& reporter;
  const std::vector<InputFile>& files;

  static bool Forward(void* context, uint64_t done, uint64_t total, size_t entry) {
    const ProgressRelay& self = *static_cast<const ProgressRelay*>(context);
    return self.reporter.Progress(done, total, entry == kNoEntry ? std::string() : self.files[entry].path);
  }
};

// Why the run failed; nothing of it is left on disk.
std::vector<Problem> FailureOf(const StreamResult& result, const std::vector<InputFile>& files,
                               const FileSource& source, const VolumeFiles& volumes,
                               const FollowerOwnership& ownership, const ArchiveJob& job,
                               const std::string& shown) {
  switch (result.status) {
    case WriterStatus::kStopped:
      return {{shown, "stopped; nothing written", Severity::kStopped}};
    case WriterStatus::kReadFailed:
      return {{files[result.failedEntry].path, "cannot read; nothing written"}};
    case WriterStatus::kInputChanged:
      return {{files[result.failedEntry].path, source.Change() + " while it was read; nothing written"}};
    case WriterStatus::kCreateFailed:
    case WriterStatus::kWriteFailed:
      if (volumes.Problem().empty()) break;
      // The volumes' problem names the file it is about.
      if (!volumes.RefusedFollower()) return {{"", volumes.Problem() + "; nothing written"}};
      return {{"", volumes.Problem() + "; nothing written"},
              {"", "the followers of " + shown + " are named from the text before the first '.' "
                   "of its name" + (ownership.other.empty() ? "" : ", as are those of " + ownership.other) +
                   "; choose a name that begins differently, or remove the old volumes"}};
    default:
      break;
  }
  return {{shown, DescribeWriterStatus(result.status, job.volumeSizeName),
           result.status == WriterStatus::kOutOfMemory ? Severity::kNoMemory : Severity::kError}};
}

// Why a set whose first volume is named archive cannot be cut into volumes: a follower
// would take the first volume's own name (weird.002 continues as weird.002, weird.003,
// ...; data.7 would be overwritten by volume 7) and write over it. Empty when none would.
std::string FollowerTakesName(const std::string& archive) {
  const std::string name = std::filesystem::path(archive).filename().string();
  const int32_t number = FollowerNumber(name.c_str(), name.c_str());
  if (number == 0) return "";
  const std::string stem = VolumeFileName(name, 2);
  const std::string base = stem.substr(0, stem.size() - 3);  // the followers' names before "002"
  return "volume " + std::to_string(number) + " of the set would take this same name and " +
         "overwrite the first (the volumes after the first are named " + base + "002, " + base +
         "003, ...); choose another name, such as " + base + "q";
}

// Why the archive cannot be written at all, before anything is on disk; empty when it can.
std::vector<Problem> CheckBeforeWriting(const std::vector<InputFile>& files, const ArchiveJob& job,
                                        const std::string& shown) {
  if (files.empty()) return {{shown, "no files to store"}};
  if (files.size() > kWriterMaxEntries) return {{shown, "more than 65535 files"}};
  if (job.writer.volumeSize != 0) {
    const std::string taken = FollowerTakesName(job.archive);
    if (!taken.empty()) return {{shown, taken + "; nothing written"}};
  }
  // Nothing is changed at a name that cannot take the archive.
  const std::string problem = VolumeTargetProblem(job.archive);
  if (!problem.empty()) return {{shown, problem + "; nothing written"}};
  return {};
}

}  // namespace

int BestWindowBits(uint64_t totalBytes) {
  int bits = static_cast<int>(kWriterMinWindowBits);
  while (bits < static_cast<int>(kWriterMaxWindowBits) && (uint64_t{1} << bits) < totalBytes) ++bits;
  return bits;
}

std::string DescribeWriterStatus(WriterStatus status, const std::string& volumeSizeName) {
  switch (status) {
    case WriterStatus::kTooManyEntries: return "more than 65535 files";
    case WriterStatus::kNameTooLong: return "a name is longer than 32767 bytes";
    case WriterStatus::kCommentTooLong: return "the comment is longer than 32767 bytes";
    case WriterStatus::kEntryTooLarge: return "a file is larger than 2 GB";
    case WriterStatus::kTooManyVolumes: return "more than 65535 volumes: give a larger " + volumeSizeName;
    case WriterStatus::kOutOfMemory: return "out of memory";
    case WriterStatus::kCreateFailed: return "cannot create a volume file";
    case WriterStatus::kWriteFailed: return "write error";
    case WriterStatus::kInputTooLarge: return "the files together are 4 GB or more";
    case WriterStatus::kReadFailed: return "a file cannot be read";
    case WriterStatus::kInputChanged: return "a file changed while it was read";
    case WriterStatus::kStopped: return "stopped";
    default: return "the writer refused the settings";
  }
}

namespace {

// A time the entry's fields cannot hold is stored as their earliest; the user is told,
// so that no time changes in silence.
void WarnOfTimesOutOfRange(const std::vector<InputFile>& files, bool localTime, Reporter& reporter) {
  for (const InputFile& file : files)
    if (!DosFieldsHold(file.modified, localTime))
      reporter.Report({file.path,
                       "its time is outside the MS-DOS times the archive holds (1980 to 2107): "
                       "stored as 1980-01-01 00:00:00",
                       Severity::kWarning});
}

}  // namespace

ArchiveOutcome WriteArchiveFromFiles(const std::vector<InputFile>& files, const ArchiveJob& job,
                                     Reporter& reporter) {
  ArchiveOutcome outcome;
  outcome.inputBytes = TotalBytes(files);
  const std::string& shown = job.shownName.empty() ? job.archive : job.shownName;
  outcome.failure = CheckBeforeWriting(files, job, shown);
  if (!outcome.failure.empty()) return outcome;

  WarnOfTimesOutOfRange(files, job.localTime, reporter);
  std::vector<StreamEntry> entries = EntriesOf(files, job.localTime);
  entries[0].comment = job.comment;
  WriterOptions options = job.writer;
  if (!job.windowGiven) options.windowBits = BestWindowBits(outcome.inputBytes);
  ProgressRelay relay{reporter, files};
  options.progress = ProgressRelay::Forward;
  options.progressContext = &relay;

  const FollowerOwnership ownership = FindOwnership(job.archive);
  const std::string corePath = ToCorePath(job.archive);
  VolumeFiles volumes([&](int32_t number) { return ForDisplay(VolumeFileName(corePath, number)); },
                      [&](int32_t number, const std::string&) {
                        return ownership.own && number <= ownership.volumes;
                      });
  FileSource source(files, reporter);
  outcome.stream = WriteArchiveStream(entries, source, volumes, options);
  if (outcome.stream.status != WriterStatus::kOk) {
    volumes.Discard();
    outcome.failure = FailureOf(outcome.stream, files, source, volumes, ownership, job, shown);
    return outcome;
  }
  if (!volumes.Commit()) {
    outcome.failure = {{"", volumes.Problem()}};
    return outcome;
  }
  if (ownership.own) RemoveOldFollowers(job.archive, outcome.stream.volumeCount, ownership.volumes);
  return outcome;
}

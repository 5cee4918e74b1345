// Words the reader's status codes for the user. Each failure reaches OnError first from
// where it happened, with its own detail, and then again from Extract with none; only
// the first is reported, and failures that only follow from a volume that could not be
// read are not reported at all. The question for a missing volume is answered here too.
#include "tools/kit/read/reader_host.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "archive/status.h"
#include "tools/kit/files.h"
#include "tools/kit/paths.h"

namespace fs = std::filesystem;

namespace {

// A failed write raises WriteFailed and is then returned as EntryWriteFailed: one fault.
int32_t SameFault(int32_t code) { return code == EntryWriteFailed ? WriteFailed : code; }

// Failures the decoder meets in the zeros that a failed stream delivers.
bool FollowsFromStream(int32_t code) {
  return code == BadArchive || code == ChecksumMismatch || code == ReadFailed;
}

// The file name of a volume path: after the last '\', '/' or ':'.
const char* LastComponent(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  return name;
}

// Why the volume at path (the system's form) cannot be opened.
std::string OpenFailureReason(const std::string& path, int32_t number) {
  std::error_code code;
  const fs::file_status status = fs::status(fs::path(path), code);
  if (!fs::exists(status)) return number <= 1 ? "does not exist" : "volume does not exist";
  if (fs::is_directory(status)) return "is a folder, not an archive";
  if (!fs::is_regular_file(status)) return NotARegularFile(fs::path(path));
  errno = 0;
  std::ifstream probe(fs::path(path), std::ios::binary);
  if (!probe && errno != 0) return "cannot open: " + std::generic_category().message(errno);
  return "cannot open volume";
}

}  // namespace

const char* DescribeStatus(int32_t code) {
  switch (code) {
    case OutOfMemory: return "out of memory";
    case UnsupportedVersion: return "unsupported archive version";
    case VolumeOpenFailed: return "cannot open volume";
    case ReadFailed: return "read error or truncated volume";
    case EntryWriteFailed: return "write error";
    case BadArchive: return "damaged archive";
    case CreateFileFailed: return "cannot create output file";
    case NoMoreEntries: return "no such entry";
    case WriteFailed: return "write error";
    case BadIndex: return "no such entry";
    case NoArchiveName: return "no archive name";
    case Aborted: return "stopped";
    case ChecksumMismatch: return "checksum mismatch";
    case ReaderBusy: return "another archive is open";
    default: return "unknown error";
  }
}

ReaderHost::ReaderHost(std::string archiveName, Reporter& reporter, ReaderSettings settings)
    : archiveName_(std::move(archiveName)), reporter_(reporter), settings_(std::move(settings)) {}

ReaderHost::~ReaderHost() {
  if (opened_) Close();
}

int32_t ReaderHost::OpenArchive(const std::string& corePath) {
  opened_ = true;
  opening_ = true;
  std::error_code code;
  notAnArchive_ =
      fs::is_regular_file(fs::path(archiveName_), code) && !FileHasArchiveSignature(archiveName_);
  const int32_t result = Open(corePath.c_str());
  opening_ = false;
  if (result == Ok && status != Ok && !failed_) Report(status);  // Open reports no window
  return status;
}

void ReaderHost::BeginEntry(const char* name) {
  currentEntry_ = name ? name : "";
  lastReported_ = 0;
  lastResult_ = -1;
}

int32_t ReaderHost::DecodeNext(platform::FileHandle file) {
  errno = 0;  // so that a write failure can tell the system's reason
  const int32_t result = ArchiveReader::DecodeNext(file);
  lastResult_ = result;
  if (result != Ok) Report(result);
  return result;
}

Severity ReaderHost::SeverityOf(int32_t result) const {
  if (stoppedAtQuestion_) return Severity::kStopped;
  switch (result) {
    case OutOfMemory: return Severity::kNoMemory;
    case Aborted: return Severity::kStopped;
    default: return Severity::kError;
  }
}

// Volume codes name the volume: the path in the detail (3), or the stream's current one
// (7, and 9 when it comes without an entry name). Entry codes name the entry in the detail or
// the one being worked on; archive-wide codes name the archive.
std::string ReaderHost::Subject(int32_t code, void* detail) const {
  const char* text = detail ? *static_cast<char**>(detail) : nullptr;
  switch (code) {
    case VolumeOpenFailed:
      return VolumeForDisplay(text ? text : CurrentVolumeName());
    case ReadFailed:
      return VolumeForDisplay(CurrentVolumeName());
    case BadArchive:  // from the decoder with the entry's name; else the header or volume
      return text ? EntryForDisplay(text) : VolumeForDisplay(CurrentVolumeName());
    case OutOfMemory:
    case UnsupportedVersion:
    case NoArchiveName:
    case ReaderBusy:
      return archiveName_;
    default:
      if (text) return EntryForDisplay(text);
      return currentEntry_.empty() ? archiveName_ : EntryForDisplay(currentEntry_);
  }
}

// The words for code, with the reason where the system or the file tells one.
std::string ReaderHost::Reason(int32_t code, void* detail) const {
  const char* text = detail ? *static_cast<char**>(detail) : nullptr;
  switch (code) {
    case VolumeOpenFailed:
      if (stoppedAtQuestion_) return "stopped";
      if (!settings_.volumePrefix.empty()) return "volume does not exist in the disc image";
      return OpenFailureReason(ForDisplay(text ? text : CurrentVolumeName()),
                               CurrentVolumeNumber());
    case WriteFailed:
    case EntryWriteFailed:
      if (errno != 0) return std::string("write error: ") + std::generic_category().message(errno);
      return DescribeStatus(code);
    default:
      return DescribeStatus(code);
  }
}

std::string ReaderHost::VolumeForDisplay(const char* path) const {
  return settings_.volumePrefix + ForDisplay(path);
}

// Stored names as the user sees them: in the system's characters and separators. Raw:
// the front end escapes what its medium cannot show.
std::string ReaderHost::EntryForDisplay(const std::string& storedName) const {
  return ForDisplay(NameForSystem(storedName.c_str(), settings_.codePage));
}

// A volume that cannot be opened: first look for it in the volume folder (once per
// volume; the followers of a volume found there are then looked for there too, as the
// reader derives each name from the one before), then ask through the reporter. The path
// is rewritten in place within the reader's kVolumePathRoom bytes.
int32_t ReaderHost::RetryVolume(char** pathReference) {
  char* path = *pathReference;
  const int32_t number = CurrentVolumeNumber();
  if (!settings_.volumeDir.empty() && volumeDirTriedFor_ != number) {
    volumeDirTriedFor_ = number;
    std::string dir = ToCorePath(settings_.volumeDir);
    if (dir.back() != '\\') dir += '\\';
    const std::string moved = dir + LastComponent(path);
    if (moved.size() < static_cast<size_t>(kVolumePathRoom) && moved != path) {
      std::memcpy(path, moved.c_str(), moved.size() + 1);
      return 1;
    }
  }
  // The first volume is the one the user named: a typing error is likelier there than a
  // medium still to be inserted, so only the followers are asked for.
  if (!settings_.askForVolumes || number <= 1) return 0;
  switch (reporter_.AskForVolume(ForDisplay(path))) {
    case VolumeAnswer::kRetry:
      return 1;
    case VolumeAnswer::kStop:
      stoppedAtQuestion_ = true;
      return 0;
    case VolumeAnswer::kGiveUp:
      break;
  }
  return 0;
}

// The stream delivers zeros from a volume that failed on: where the data ends, for the
// report, and the mark that silences the faults that follow from it.
void ReaderHost::NoteStreamFailure(int32_t code, void* detail) {
  streamFailed_ = true;
  const std::string volume = VolumeForDisplay(
      code == VolumeOpenFailed && detail ? *static_cast<char**>(detail) : CurrentVolumeName());
  dataEnd_ = code == VolumeOpenFailed ? "before " + volume + ", which could not be opened"
                                      : "in " + volume + ", which is damaged or cut short";
}

int32_t ReaderHost::OnError(int32_t code, void* detail) {
  if (code == ::RetryVolume) return RetryVolume(static_cast<char**>(detail));
  failed_ = true;
  if (opening_ && notAnArchive_) {
    if (lastReported_ == 0)
      reporter_.Report({archiveName_, "not an archive of this kind", SeverityOf(code)});
    lastReported_ = code;
    return 0;
  }
  if (detail == nullptr && SameFault(code) == SameFault(lastReported_)) return 0;
  if (streamFailed_ && FollowsFromStream(code)) return 0;
  lastReported_ = code;
  if (code == VolumeOpenFailed || code == ReadFailed || (code == BadArchive && detail == nullptr))
    NoteStreamFailure(code, detail);
  // The reason first: it reads errno, which wording the subject may change.
  std::string reason = Reason(code, detail);
  reporter_.Report({Subject(code, detail), std::move(reason), SeverityOf(code)});
  return 0;
}

int32_t ReaderHost::OnProgress(int32_t done, int32_t /*total*/) {
  const bool goOn = reporter_.Progress(progressBase_ + static_cast<uint32_t>(done), progressTotal_,
                                       EntryForDisplay(currentEntry_));
  return goOn ? 1 : 0;
}

// Words the reader's status codes for the user. Each failure reaches OnError first from
// where it happened, with its own detail, and then again from Extract with none; only
// the first is shown. The question for a missing volume is answered here too.
#include "tools/qarc/cli_reader.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "archive/status.h"
#include "archive/volume_stream.h"
#include "codec/entry_decoder.h"
#include "tools/qarc/cli_paths.h"
#include "tools/qarc/console.h"

namespace {

// A failed write raises WriteFailed and is then returned as EntryWriteFailed: one fault.
int32_t SameFault(int32_t code) { return code == EntryWriteFailed ? WriteFailed : code; }

// Room of the stream's volume path, which the retry answer may rewrite in place.
constexpr size_t kVolumePathRoom = sizeof volumeStream.volumePath;

// The file name of a volume path: after the last '\', '/' or ':'.
const char* LastComponent(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  return name;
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

CliReader::CliReader(std::string archiveName, ReaderSettings settings)
    : archiveName_(std::move(archiveName)), settings_(std::move(settings)) {}

CliReader::~CliReader() {
  if (opened_) Close();
}

int32_t CliReader::OpenArchive(const std::string& corePath) {
  opened_ = true;
  const int32_t result = Open(corePath.c_str());
  if (result == Ok && status != Ok && !failed_) Report(status);  // Open reports no window
  return status;
}

void CliReader::BeginEntry(const char* name) {
  currentEntry_ = name ? name : "";
  lastReported_ = 0;
}

int32_t CliReader::DecodeNext(int32_t index, platform::FileHandle file) {
  // The same preconditions as the reader's own extraction: a usable reader and exactly
  // the entry the coded stream stands at.
  if (status != Ok) return status;
  if (index != nextEntry || index < 0 || index >= entryCount) return BadIndex;
  const ArchiveEntry& entry = entries[index];
  const int32_t notice = file == platform::kFileError ? Skipping : Extracting;
  const int32_t result =
      entryDecoder.DecodeEntry(file, static_cast<int32_t>(entry.size), notice, entry.name);
  ++nextEntry;  // as the reader does after every entry, failed or not
  return result;
}

// Volume codes name the volume: the path in the detail (3), or the stream's current one
// (7, and 9 when it comes without an entry name). Entry codes name the entry in the detail or
// the one being worked on; archive-wide codes name the archive.
std::string CliReader::Subject(int32_t code, void* detail) const {
  const char* text = detail ? *static_cast<char**>(detail) : nullptr;
  switch (code) {
    case VolumeOpenFailed:
      return ForDisplay(text ? text : volumeStream.volumePath);
    case ReadFailed:
      return ForDisplay(volumeStream.volumePath);
    case BadArchive:  // from the decoder with the entry's name; else the header or volume
      return text ? EntryForDisplay(text) : ForDisplay(volumeStream.volumePath);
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

// Stored names as the user sees them: in the system's characters and separators.
std::string CliReader::EntryForDisplay(const std::string& storedName) const {
  return ForDisplay(NameForSystem(storedName.c_str(), settings_.codePage));
}

// A volume that cannot be opened: first look for it in --volume-dir (once per volume;
// the followers of a volume found there are then looked for there too, as the reader
// derives each name from the one before), then ask the user when one is there. The path
// is rewritten in place within the stream's 512 bytes.
int32_t CliReader::RetryVolume(char** pathReference) {
  char* path = *pathReference;
  if (!settings_.volumeDir.empty() && volumeDirTriedFor_ != volumeStream.volumeNumber) {
    volumeDirTriedFor_ = volumeStream.volumeNumber;
    std::string dir = ToCorePath(settings_.volumeDir);
    if (dir.back() != '\\') dir += '\\';
    const std::string moved = dir + LastComponent(path);
    if (moved.size() < kVolumePathRoom && moved != path) {
      std::memcpy(path, moved.c_str(), moved.size() + 1);
      return 1;
    }
  }
  // The first volume is the one the user named: a typing error is likelier there than a
  // medium still to be inserted, so only the followers are asked for.
  if (!settings_.interactive || volumeStream.volumeNumber <= 1) return 0;
  if (meter_) meter_->Finish();
  std::string answer;
  const std::string question = "qarc: cannot open volume " + ForDisplay(path) +
                               "\nInsert the medium that holds it and press Enter to retry, "
                               "or type q and Enter to stop: ";
  if (!console::Ask(question, answer)) return 0;
  return (answer == "q" || answer == "Q") ? 0 : 1;
}

int32_t CliReader::OnError(int32_t code, void* detail) {
  if (code == ::RetryVolume) return RetryVolume(static_cast<char**>(detail));
  failed_ = true;
  if (detail == nullptr && SameFault(code) == SameFault(lastReported_)) return 0;
  lastReported_ = code;
  if (meter_) meter_->Finish();
  std::fprintf(stderr, "qarc: %s: %s\n", Subject(code, detail).c_str(), DescribeStatus(code));
  return 0;
}

int32_t CliReader::OnProgress(int32_t done, int32_t /*total*/) {
  if (console::progressHookForTests) console::progressHookForTests();
  if (console::StopRequested()) return 0;
  if (meter_) meter_->Update(progressBase_ + static_cast<uint32_t>(done), EntryForDisplay(currentEntry_));
  return 1;
}

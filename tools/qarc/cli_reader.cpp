// Words the reader's status codes for the user. Each failure reaches OnError first from
// where it happened, with its own detail, and then again from Extract with none; only
// the first is shown.
#include "tools/qarc/cli_reader.h"

#include <cstdio>
#include <utility>

#include "archive/status.h"
#include "archive/volume_stream.h"
#include "tools/qarc/cli_paths.h"

namespace {

// A failed write raises WriteFailed and is then returned as EntryWriteFailed: one fault.
int32_t SameFault(int32_t code) { return code == EntryWriteFailed ? WriteFailed : code; }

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

CliReader::CliReader(std::string archiveName) : archiveName_(std::move(archiveName)) {}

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
      return text ? std::string(text) : ForDisplay(volumeStream.volumePath);
    case OutOfMemory:
    case UnsupportedVersion:
    case NoArchiveName:
    case ReaderBusy:
      return archiveName_;
    default:
      if (text) return text;
      return currentEntry_.empty() ? archiveName_ : currentEntry_;
  }
}

int32_t CliReader::OnError(int32_t code, void* detail) {
  if (code == RetryVolume) return 0;  // no other disk to ask for: give up at once
  failed_ = true;
  if (detail == nullptr && SameFault(code) == SameFault(lastReported_)) return 0;
  lastReported_ = code;
  std::fprintf(stderr, "qarc: %s: %s\n", Subject(code, detail).c_str(), DescribeStatus(code));
  return 0;
}

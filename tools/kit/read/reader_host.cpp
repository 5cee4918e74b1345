// Words the reader's status codes for the user. Each failure reaches OnError first from
// where it happened, with its own detail, and then again from Extract with none; only
// the first is reported, and failures that only follow from a volume that could not be
// read are not reported at all. The question for a missing volume is answered here too,
// and when the set ends before the data does, the volume to blame is named.
#include "tools/kit/read/reader_host.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "archive/status.h"
#include "archive/volume_names.h"
#include "codec/bit_input.h"
#include "codec/entry_decoder.h"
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

// Followers looked for after a missing one before the set is taken to end there.
constexpr int32_t kFollowersProbed = 64;
// Problems of one kind about a digest list shown one by one before the rest are counted.
constexpr size_t kListProblemsShown = 10;

// The name of volume number after the one at path, by the chain's one naming rule.
std::string FollowerOf(const std::string& path, int32_t number) {
  std::vector<char> name(path.size() + 12, '\0');
  FollowerName(path.c_str(), number, name.data(), name.size());
  return name.data();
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
    case kDigestMismatch: return "SHA-256 differs from the digest list";
    case kDigestUnavailable: return "SHA-256 could not be computed";
    default: return "unknown error";
  }
}

ReaderHost::ReaderHost(std::string archiveName, Reporter& reporter, ReaderSettings settings)
    : archiveName_(std::move(archiveName)), reporter_(reporter), settings_(std::move(settings)) {}

ReaderHost::~ReaderHost() {
  if (opened_) Close();
  log_.reset();  // the stream is closed: the volume source goes back
}

int32_t ReaderHost::OpenArchive(const std::string& corePath) {
  opened_ = true;
  opening_ = true;
  std::error_code code;
  notAnArchive_ =
      fs::is_regular_file(fs::path(archiveName_), code) && !FileHasArchiveSignature(archiveName_);
  if (!log_) log_ = std::make_unique<VolumeLog>();
  firstFolder_ = corePath.substr(0, static_cast<size_t>(LastComponent(corePath.c_str()) - corePath.c_str()));
  const int32_t result = Open(corePath.c_str());
  opening_ = false;
  if (result == Ok && status != Ok && !failed_) Report(status);  // Open reports no window
  if (status == Ok && entryCount == 0 && NoEntriesButData()) return BadArchive;
  if (status == Ok && settings_.checkDigests) LoadDigests(corePath);
  return status;
}

void ReaderHost::BeginEntry(const char* name, bool chosen) {
  currentEntry_ = name ? name : "";
  entryChosen_ = chosen;
  lastReported_ = 0;
  lastResult_ = -1;
  digests_.BeginEntry();
}

int32_t ReaderHost::DecodeNext(platform::FileHandle file) {
  errno = 0;  // so that a write failure can tell the system's reason
  decodingEntry_ = nextEntry;
  decoding_ = true;
  int32_t result = ArchiveReader::DecodeNext(file);
  decoding_ = false;
  if (result == Ok && digests_.Active() && entryChosen_) {
    result = CheckDigest();  // reported there
  } else if (result != Ok) {
    Report(result);
  }
  lastResult_ = result;
  // A digest mismatch leaves the decoder in step: the stream stands where it should.
  if ((result == Ok || result == kDigestMismatch) && nextEntry == entryCount) CheckPastTheEnd();
  return result;
}

uint64_t ReaderHost::DecodedBytes() const {
  if (decodingEntry_ < 0 || decodingEntry_ >= entryCount) return 0;
  if (failedEntry_ >= 0 && failedEntry_ < decodingEntry_) return 0;  // all from zeros
  const int64_t size = entries[decodingEntry_].size;
  int64_t left = failedEntry_ == decodingEntry_ ? remainingAtFailure_ : entryDecoder.remaining;
  if (left < 0) left = 0;  // a last step past the size: the bytes within it are the entry's
  return left >= size ? 0 : static_cast<uint64_t>(size - left);
}

bool ReaderHost::WriteHeldBytes(platform::FileHandle file, uint64_t written) const {
  const uint64_t decoded = DecodedBytes();
  if (written >= decoded) return true;
  // The window holds less than 2^31 bytes: a larger want is clamped to what it holds.
  const uint64_t want = decoded - written;
  errno = 0;
  return entryDecoder.WritePendingBytes(
      file, want > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(want));
}

// The decoder reads zeros from here on: the bytes it still had to decode of its entry are
// none of the archive's.
void ReaderHost::NoteWhereDataEnded() {
  if (!decoding_ || failedEntry_ >= 0) return;
  failedEntry_ = decodingEntry_;
  remainingAtFailure_ = entryDecoder.remaining;
}

// The last entry is decoded and the stream has delivered exactly the set's bytes: a byte
// after them in the volume, or a volume after this one, is no part of the archive. Both
// would pass unnoticed otherwise, since nothing more is read; the entries are whole.
void ReaderHost::CheckPastTheEnd() {
  if (endChecked_ || streamFailed_ || StreamStatus() != Ok) return;
  endChecked_ = true;
  const std::string current = CurrentVolumeName();
  const std::string endsIn = LoggedVolume(CurrentVolumeNumber());
  const uint64_t rest = ReadRestOfVolume();
  if (rest > 0)
    reporter_.Report({endsIn, std::to_string(rest) + " byte" + (rest == 1 ? "" : "s") +
                                  " after the end of the archive's data: no part of the archive",
                      settings_.pastTheEnd});
  const std::string later = LaterVolume(current.c_str());
  if (!later.empty())
    reporter_.Report({VolumeForDisplay(later.c_str()),
                      "a volume past the end of the archive's data, which ends in " + endsIn +
                          ": no part of this archive (left from another set?)",
                      settings_.pastTheEnd});
}

// A table of no entries: the writer puts down only the few bytes the decoder starts from
// after it, so the set ends there. Bytes after them, or a volume after the first, mean the
// count in the header is wrong, and every entry the data holds would go unseen under a
// report of an empty archive: the header is named as damaged, an error.
bool ReaderHost::NoEntriesButData() {
  if (streamFailed_ || StreamStatus() != Ok) return false;
  endChecked_ = true;
  const std::string current = CurrentVolumeName();
  const uint64_t rest = ReadRestOfVolume();
  const std::string later = LaterVolume(current.c_str());
  if (rest == 0 && later.empty()) return false;
  failed_ = true;
  const std::string follows =
      rest > 0 ? std::to_string(rest) + " byte" + (rest == 1 ? " follows" : "s follow") + " it"
               : "volume " + VolumeForDisplay(later.c_str()) + " follows it";
  reporter_.Report({archiveName_, "damaged header: it counts no entries, but " + follows +
                                      " (nothing is listed, tested or extracted)",
                    Severity::kError});
  return true;
}

void ReaderHost::OnStatus(int32_t notice, const char* /*name*/) { digests_.OnNotice(notice); }

// The list beside the first volume, through the source the volumes come from; a list that
// is there but cannot be read, or holds lines that are not digest lines, is a problem of
// its own and is never passed over in silence.
void ReaderHost::LoadDigests(const std::string& corePath) {
  // Inside an image the list is read through the image's names; beside files, under the
  // spelling that is there.
  const char* suffix =
      settings_.volumePrefix.empty() ? DigestListSuffixOnDisk(ForDisplay(corePath)) : kDigestListSuffix;
  listName_ = archiveName_ + suffix;
  // Beside files, only a regular file is opened: a pipe of that name would block the run.
  std::error_code code;
  const fs::path listPath(ForDisplay(corePath + suffix));
  const fs::file_status onDisk = fs::status(listPath, code);
  // A link whose target is gone names a list as much as a file does: it cannot be read.
  const bool dangling = !fs::exists(onDisk) && fs::is_symlink(fs::symlink_status(listPath, code));
  if (settings_.volumePrefix.empty() && fs::exists(onDisk) && !fs::is_regular_file(onDisk)) {
    listTrouble_ = true;
    reporter_.Report({listName_, "not a file: nothing is checked against it", Severity::kError});
    return;
  }
  switch (digests_.Load(log_->Inner(), corePath, suffix)) {
    case DigestCheck::Found::kNone: {
      if (settings_.volumePrefix.empty() && (fs::exists(onDisk) || dangling)) {
        listTrouble_ = true;
        reporter_.Report({listName_,
                          std::string(dangling ? "a link to a file that is not there" : "cannot be opened") +
                              ": nothing is checked against it",
                          Severity::kError});
      }
      return;
    }
    case DigestCheck::Found::kUnread:
      listTrouble_ = true;
      reporter_.Report({listName_, digests_.Problem() + ": nothing is checked against it", Severity::kError});
      return;
    case DigestCheck::Found::kList:
      break;
  }
  // A list that names none of the entries was made of other files: checked against, it
  // would fail every entry of a sound archive. It is set aside, and the user told.
  if (digests_.NamesNoEntry(*this, settings_.codePage)) {
    digests_.Drop();
    reporter_.Report({listName_, "names none of the archive's entries, so it is not their list of digests: not used",
                      Severity::kWarning});
    return;
  }
  const std::vector<std::string>& faults = digests_.Faults();
  listTrouble_ = !faults.empty();
  for (size_t k = 0; k < faults.size() && k < kListProblemsShown; ++k)
    reporter_.Report({listName_, faults[k] + "; the line is not used", Severity::kError});
  if (faults.size() > kListProblemsShown)
    reporter_.Report({listName_, std::to_string(faults.size() - kListProblemsShown) + " more lines like these",
                      Severity::kError});
  ReportListMismatches();
}

// An entry the list does not name has only its 16-bit checksum, and a name in the list
// that no entry has is a file the archive was made with and no longer holds: either may
// be a name damaged in the table, which no other check covers.
void ReaderHost::ReportListMismatches() {
  const std::vector<int32_t> unlisted = digests_.Unlisted(*this, settings_.codePage);
  const std::vector<std::string> without = digests_.WithoutEntry(*this, settings_.codePage);
  if (!unlisted.empty() || !without.empty()) listTrouble_ = true;
  for (size_t k = 0; k < unlisted.size() && k < kListProblemsShown; ++k)
    reporter_.Report({EntryForDisplay(entries[unlisted[k]].name),
                      "not in " + listName_ + ": only its 16-bit checksum is checked", Severity::kError});
  if (unlisted.size() > kListProblemsShown)
    reporter_.Report({archiveName_, std::to_string(unlisted.size() - kListProblemsShown) +
                                        " more entries not in " + listName_, Severity::kError});
  for (size_t k = 0; k < without.size() && k < kListProblemsShown; ++k)
    reporter_.Report({listName_, "lists " + without[k] + ", which the archive does not hold", Severity::kError});
  if (without.size() > kListProblemsShown)
    reporter_.Report({listName_, std::to_string(without.size() - kListProblemsShown) +
                                     " more names the archive does not hold", Severity::kError});
}

// The entry just decoded, its checksum right, against the list.
int32_t ReaderHost::CheckDigest() {
  switch (digests_.Check(currentEntry_.c_str(), settings_.codePage)) {
    case DigestCheck::Verdict::kMatches:
    case DigestCheck::Verdict::kNotListed:  // said at the open
      return Ok;
    case DigestCheck::Verdict::kNoDigest:
      failed_ = true;
      reporter_.Report({EntryForDisplay(currentEntry_), DescribeStatus(kDigestUnavailable), Severity::kError});
      return kDigestUnavailable;
    case DigestCheck::Verdict::kDiffers:
      break;
  }
  failed_ = true;
  reporter_.Report({EntryForDisplay(currentEntry_),
                    "damaged: its SHA-256 differs from the one in " + listName_ +
                        " (its 16-bit checksum matched, which misses some damage; or the list is damaged)",
                    Severity::kError});
  NoteCutVolume();
  return kDigestMismatch;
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
    case BadArchive:
      if (text == nullptr) return WrongVolumeReason();
      return DescribeStatus(code) + InsertedVolumeHint();
    case ChecksumMismatch:
      return DescribeStatus(code) + InsertedVolumeHint();
    default:
      return DescribeStatus(code);
  }
}

// The stream found a follower that does not begin with its own number: the file there is
// another volume (the one before, put in again), or no volume at all.
std::string ReaderHost::WrongVolumeReason() const {
  const int32_t number = CurrentVolumeNumber();
  if (number < 2 || !settings_.volumePrefix.empty()) return DescribeStatus(BadArchive);
  const int32_t lead = FileLeadNumber(fs::path(ForDisplay(CurrentVolumeName())));
  if (lead == number) return DescribeStatus(BadArchive);  // not the number, then
  if (lead < 1) return "not volume " + std::to_string(number) + " of a set: it does not begin with its number";
  std::string reason = "begins as volume " + std::to_string(lead) + ", not " + std::to_string(number) +
                       ": the wrong volume";
  if (lead < number) reason += " (one read before, put in again?)";
  return reason;
}

// Damage met in or after a volume the user put in at the question: with the right
// number but another set's data, the data goes wrong there, which the format cannot tell
// from damage; said so, naming it.
std::string ReaderHost::InsertedVolumeHint() const {
  if (insertedAt_ < 2 || CurrentVolumeNumber() < insertedAt_) return "";
  return " (met after " + insertedName_ + ", put in at the question: a volume of another set?)";
}

std::string ReaderHost::VolumeForDisplay(const char* path) const {
  return settings_.volumePrefix + ForDisplay(path);
}

// Stored names as the user sees them: in the system's characters and separators. Raw:
// the front end escapes what its medium cannot show.
std::string ReaderHost::EntryForDisplay(const std::string& storedName) const {
  std::string shown = ForDisplay(NameForSystem(storedName.c_str(), settings_.codePage));
  return settings_.entriesWithArchive ? archiveName_ + ": " + shown : shown;
}

// A volume that cannot be opened: first look for it in the other places followers are
// kept (once each per volume), then ask through the reporter. The path is rewritten in
// place within the reader's kVolumePathRoom bytes.
int32_t ReaderHost::RetryVolume(char** pathReference) {
  char* path = *pathReference;
  const int32_t number = CurrentVolumeNumber();
  if (placesTriedFor_ != number) {
    placesTriedFor_ = number;
    placesTried_ = 0;
  }
  const std::vector<std::string> places = FollowerPlaces(path);
  while (placesTried_ < places.size()) {
    const std::string& moved = places[placesTried_++];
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
      insertedAt_ = number;
      insertedName_ = VolumeForDisplay(path);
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
  NoteWhereDataEnded();
  // A stop at the question for a volume ends the run, not the data: nothing is said to
  // have ended there.
  if (stoppedAtQuestion_) return;
  const std::string volume = VolumeForDisplay(
      code == VolumeOpenFailed && detail ? *static_cast<char**>(detail) : CurrentVolumeName());
  dataEnd_ = code == VolumeOpenFailed ? "before " + volume + ", which could not be opened"
                                      : "in " + volume + ", which is damaged or cut short";
}

// The data wanted a follower that is not there. What the sizes of the volumes read say
// decides what is named: the missing volume, one cut short before the last, or the last
// found, past whose end the data runs.
void ReaderHost::ReportSetEnd(const char* path) {
  const int32_t wanted = CurrentVolumeNumber();
  std::vector<uint64_t> sizes;
  for (const ::LoggedVolume& volume : log_->Volumes()) sizes.push_back(volume.bytes);
  sizes.resize(static_cast<size_t>(wanted - 1));
  const SetDiagnosis diagnosis = DiagnoseSetEnd(sizes, LaterVolumeFound(path));
  const std::string missing = VolumeForDisplay(path);
  const std::string named = LoggedVolume(diagnosis.volume);
  const std::string found = std::to_string(wanted - 1) + " volume" + (wanted == 2 ? "" : "s");
  Problem problem;
  streamFailed_ = true;
  NoteWhereDataEnded();
  switch (diagnosis.kind) {
    case SetDiagnosis::kMissing:
      if (VolumeDirAbsent()) {
        // Looked for there last, but the folder is the cause: named as the user gave it.
        const std::string name = LastComponent(path);
        problem = {settings_.volumeDir,
                   "the volume folder does not exist, and " + name + " is not beside " + archiveName_ + " either",
                   Severity::kError};
        dataEnd_ = "before " + name + ", which is not beside " + archiveName_ + " (the volume folder " +
                   settings_.volumeDir + " does not exist)";
        break;
      }
      problem = {missing, Reason(VolumeOpenFailed, nullptr), Severity::kError};
      dataEnd_ = "before " + missing + ", which could not be opened";
      break;
    case SetDiagnosis::kCutShort:
      dataEnd_ = "in " + named + ", which is cut short";
      if (cutReported_) return;  // said when the damage behind it was met
      problem = {named,
                 "cut short: " + std::to_string(sizes[static_cast<size_t>(diagnosis.volume - 1)]) +
                     " bytes, where the volumes before the set's last hold " + std::to_string(diagnosis.full),
                 Severity::kError};
      cutReported_ = true;
      break;
    case SetDiagnosis::kRunsPast:
      if (diagnosis.volume == 1) {
        problem = {named, "the data runs past its end and there is no " + missing +
                              ": it is cut short or damaged, or its next volume is missing",
                   Severity::kError};
        dataEnd_ = "at the end of " + named + ", the only volume found";
      } else {
        problem = {named, "the data runs past its end, the end of the set found (" + found +
                              "): it is cut short, or the data before it is damaged",
                   Severity::kError};
        dataEnd_ = "at the end of " + named + ", the last of " + found;
      }
      break;
  }
  reporter_.Report(problem);
}

bool ReaderHost::VolumeDirAbsent() const {
  if (settings_.volumeDir.empty() || !settings_.volumePrefix.empty()) return false;
  std::error_code code;
  return !fs::exists(fs::path(settings_.volumeDir), code);
}

// The follower at path could not be opened because nothing is there (not a folder, not a
// file the system refuses): inside an image, or a name that does not exist.
bool ReaderHost::FollowerAbsent(const char* path) const {
  if (CurrentVolumeNumber() < 2 || stoppedAtQuestion_ || !log_) return false;
  if (log_->Volumes().size() + 1 != static_cast<size_t>(CurrentVolumeNumber())) return false;
  if (!settings_.volumePrefix.empty()) return true;
  std::error_code code;
  return !fs::exists(fs::symlink_status(fs::path(ForDisplay(path)), code));
}

// Some follower after the one at path is there, beside it or in the volume folder.
bool ReaderHost::LaterVolumeFound(const char* path) const { return !LaterVolume(path).empty(); }

std::string ReaderHost::LaterVolume(const char* path) const {
  if (!log_) return "";
  std::string later = path;
  for (int32_t number = CurrentVolumeNumber() + 1;
       number <= CurrentVolumeNumber() + kFollowersProbed && number <= 65535; ++number) {
    later = FollowerOf(later, number);
    if (log_->Opens(later)) return later;
    for (const std::string& moved : FollowerPlaces(later.c_str()))
      if (moved != later && log_->Opens(moved)) return moved;
  }
  return "";
}

// With a volume folder, followers are looked for beside the first volume and in the
// folder, each of them, whichever the one before was found in: the reader names each
// follower from the path of the one before, which alone would keep to the folder of the
// first follower found there.
std::vector<std::string> ReaderHost::FollowerPlaces(const char* path) const {
  if (settings_.volumeDir.empty()) return {};
  std::string dir = ToCorePath(settings_.volumeDir);
  if (dir.back() != '\\') dir += '\\';
  const char* name = LastComponent(path);
  return {firstFolder_ + name, dir + name};
}

std::string ReaderHost::LoggedVolume(int32_t number) const {
  const auto& volumes = log_->Volumes();
  if (number < 1 || static_cast<size_t>(number) > volumes.size()) return archiveName_;
  return number == 1 ? archiveName_ : VolumeForDisplay(volumes[static_cast<size_t>(number - 1)].path.c_str());
}

// Damage met inside the set, with a volume before the current one read whole and shorter
// than the others: it was cut, and the data after it is out of step. Said once.
void ReaderHost::NoteCutVolume() {
  if (cutReported_ || !log_) return;
  std::vector<uint64_t> whole;
  for (const ::LoggedVolume& volume : log_->Volumes())
    if (volume.ended) whole.push_back(volume.bytes);
  const int32_t cut = ShortVolume(whole, whole.size());
  if (cut == 0) return;
  cutReported_ = true;
  const uint64_t full = FullSize(whole);
  reporter_.Report({LoggedVolume(cut),
                    "cut short: " + std::to_string(whole[static_cast<size_t>(cut - 1)]) +
                        " bytes, where the volumes before the set's last hold " + std::to_string(full),
                    Severity::kError});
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
  const char* volumePath = code == VolumeOpenFailed && detail ? *static_cast<char**>(detail) : nullptr;
  if (volumePath && FollowerAbsent(volumePath)) {
    ReportSetEnd(volumePath);
    return 0;
  }
  if (code == VolumeOpenFailed || code == ReadFailed || (code == BadArchive && detail == nullptr))
    NoteStreamFailure(code, detail);
  // The reason first: it reads errno, which wording the subject may change.
  const bool readerGone = (code == WriteFailed || code == EntryWriteFailed) && errno == EPIPE;
  std::string reason = Reason(code, detail);
  reporter_.Report({Subject(code, detail), std::move(reason), SeverityOf(code), readerGone});
  if (code == ChecksumMismatch || (code == BadArchive && detail != nullptr)) NoteCutVolume();
  return 0;
}

int32_t ReaderHost::OnProgress(int32_t done, int32_t /*total*/) {
  const bool goOn = reporter_.Progress(progressBase_ + static_cast<uint32_t>(done), progressTotal_,
                                       EntryForDisplay(currentEntry_));
  return goOn ? 1 : 0;
}

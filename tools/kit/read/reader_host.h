// The reader host of every front end: turns the reader's status codes into problems that
// name the entry or the volume concerned, handed to a Reporter once per failure; answers
// the reader's question for a missing volume (beside the first volume and in the volume
// folder, then the reporter, which may ask the user); passes the decoder's progress on and
// stops it when told to. It also
// holds each entry to the digest list beside the archive when asked (digest_check.h), and
// names a follower that is not there from the sizes of the volumes read (volume_log.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "platform/platform.h"
#include "tools/kit/codepage.h"
#include "tools/kit/read/digest_check.h"
#include "tools/kit/read/volume_log.h"
#include "tools/kit/report.h"

// Results of the reader host's own, beyond the reader's status numbers (which stop at 21):
// the entry decoded and its checksum matched, but its SHA-256 differs from the digest
// list's (it is damaged), or could not be computed (a failure of this machine's).
inline constexpr int32_t kDigestMismatch = 100;
inline constexpr int32_t kDigestUnavailable = 101;

struct ReaderSettings {
  std::string volumeDir;     // the user's form; empty: followers only beside the first
  // A missing follower may be asked for (the reporter decides whether anyone is there to
  // answer); false where no medium can be put in, as inside a disc image.
  bool askForVolumes = true;
  CodePage codePage = CodePage::k1252;  // of the entry names in problems
  // Put before volume paths in problems: "IMAGE:" for volumes inside a disc image.
  std::string volumePrefix;
  // The digest list beside the first volume (digest_list.h) is read at the open and every
  // entry decoded is checked against it; for the commands that decode.
  bool checkDigests = false;
  // How serious data past the set's end is, found once the last entry is decoded: bytes
  // after the end of the data, or a volume after the one it ends in. The entries are whole
  // whatever follows them, and the format cannot tell a file of another set (or one left
  // over from an older, longer one) from a damaged copy, so by default a warning.
  Severity pastTheEnd = Severity::kWarning;
  // A file the front end writes to besides the command's outputs (its standard output
  // sent to a file), as a path that names it; "" for none. A run whose volumes or digest
  // list it is would write into what it reads: ForEachArchive refuses it before reading.
  std::string outputFile;
  // The input holds several archives (a folder, a disc image): an entry is named with
  // its archive, "ARCHIVE: ENTRY", or a problem would not say which archive it is in.
  bool entriesWithArchive = false;
};

class ReaderHost : public ArchiveReader {
 public:
  // archiveName is the first volume as the user wrote it, named in archive-wide problems.
  // reporter must outlive this object.
  ReaderHost(std::string archiveName, Reporter& reporter, ReaderSettings settings = {});
  // Closes the archive if it was opened.
  ~ReaderHost();

  // Opens the archive (path in the core's '\' form). Also reports a failure that Open
  // leaves unreported (no window for the decoder). Returns the reader's status, or
  // BadArchive (reported, the status left Ok) for a header that counts no entries while
  // data or a volume follows it.
  int32_t OpenArchive(const std::string& corePath);
  // Names the entry that the next operation works on; reports without a name of their
  // own are about it. Also starts a new operation for the dedupe of re-reports. An entry
  // not chosen (decoded only to reach the ones after it) is not held to the digest list.
  void BeginEntry(const char* name, bool chosen = true);
  bool Failed() const { return failed_; }

  // Decodes the next entry of the table into file (an open handle) or, with kFileError,
  // into nothing while still checking it, and against the digest list when there is one;
  // reports a failure once. After a failure other than kDigestMismatch the decoder stands
  // inside the entry and nothing after it can be decoded.
  int32_t DecodeNext(platform::FileHandle file);
  // How many bytes of the entry last decoded came out of the archive's data: those it ran
  // through up to its size, less any decoded after the stream failed (from the zeros it
  // then delivers); none when the stream failed before the entry began.
  uint64_t DecodedBytes() const;
  // After the last DecodeNext into file failed, file holding the written bytes the decoder
  // wrote out: writes those of DecodedBytes() it still held back in its window, so that
  // file holds each byte decoded and no other (for a damaged copy). False only when a
  // write failed, errno telling why: the file then lacks bytes that were decoded.
  bool WriteHeldBytes(platform::FileHandle file, uint64_t written) const;
  // A digest list is in use.
  bool ChecksDigests() const { return digests_.Active(); }
  // The digest list beside the archive was found unreadable or malformed, or it and the
  // table disagree on names: no run over this archive is wholly OK.
  bool DigestListTrouble() const { return listTrouble_; }
  // The result of the last DecodeNext since BeginEntry; -1 when none was made.
  int32_t LastResult() const { return lastResult_; }
  // Where the stream failed ("before VOLUME, which could not be opened", "in VOLUME, ..."),
  // empty while it has not: the data ends there, and nothing after it can be decoded.
  const std::string& DataEnd() const { return dataEnd_; }
  // How serious a result other than Ok of this reader is: a stop at the question for a
  // volume counts as stopped by the user.
  Severity SeverityOf(int32_t result) const;
  // The entry that DecodeNext left with result was stopped by the user (Ctrl-C, or a stop
  // at the question for a volume) rather than found damaged: it was not read.
  bool StoppedBy(int32_t result) const {
    return result != Ok && result != -1 && SeverityOf(result) == Severity::kStopped;
  }

  // Progress is reported as base + the entry's bytes done, of total.
  void SetProgress(uint64_t base, uint64_t total) {
    progressBase_ = base;
    progressTotal_ = total;
  }

  int32_t OnError(int32_t code, void* detail) override;
  void OnStatus(int32_t notice, const char* name) override;
  int32_t OnProgress(int32_t done, int32_t total) override;

 private:
  void Report(int32_t code) { OnError(code, nullptr); }
  std::string Subject(int32_t code, void* detail) const;
  std::string EntryForDisplay(const std::string& storedName) const;
  std::string VolumeForDisplay(const char* path) const;
  int32_t RetryVolume(char** pathReference);
  std::string Reason(int32_t code, void* detail) const;
  std::string WrongVolumeReason() const;
  std::string InsertedVolumeHint() const;
  void NoteStreamFailure(int32_t code, void* detail);
  // The digest list: read and compared with the table at the open; each entry checked.
  void LoadDigests(const std::string& corePath);
  void ReportListMismatches();
  int32_t CheckDigest();
  // The set's end: a follower that is not there, named from what the set's sizes say.
  bool FollowerAbsent(const char* path) const;
  // A volume folder was given and is not there (nor in an image, which has none).
  bool VolumeDirAbsent() const;
  void ReportSetEnd(const char* path);
  bool LaterVolumeFound(const char* path) const;
  std::string LoggedVolume(int32_t number) const;
  // After damage inside the set, a volume read whole that is shorter than the others.
  void NoteCutVolume();
  // Once the last entry is decoded: anything past the end of the set's data.
  void CheckPastTheEnd();
  // At the open of a table of no entries: data after the header's stream, which only a
  // damaged count leaves; reported.
  bool NoEntriesButData();
  // The first follower found after the volume at path (whose number the stream holds),
  // beside it or in the volume folder, in the reader's form; empty when there is none.
  std::string LaterVolume(const char* path) const;
  // Where else the follower at path is looked for (the reader's form): beside the first
  // volume, then in the volume folder; none without a volume folder.
  std::vector<std::string> FollowerPlaces(const char* path) const;

  std::string archiveName_;
  Reporter& reporter_;
  ReaderSettings settings_;
  std::string currentEntry_;
  int32_t lastReported_ = 0;
  std::string firstFolder_;  // of the first volume, in the reader's form, its last separator kept
  int32_t placesTriedFor_ = 0;  // the volume number last looked for in FollowerPlaces
  size_t placesTried_ = 0;      // how many of its places were tried
  bool opened_ = false;
  bool opening_ = false;  // inside Open: a BadArchive is about the header or the table
  bool failed_ = false;
  // A volume could not be opened or read: the stream then delivers zeros, and the
  // damaged data and checksums the decoder finds after it are not faults of their own.
  bool streamFailed_ = false;
  bool stoppedAtQuestion_ = false;
  int32_t insertedAt_ = 0;     // the last volume put in at the question, by number
  std::string insertedName_;   // and as problems name it
  int32_t lastResult_ = -1;
  std::string dataEnd_;
  // The first volume is a file without the signature: said once, in place of whatever
  // the reader meets while opening it.
  bool notAnArchive_ = false;
  uint64_t progressBase_ = 0;
  uint64_t progressTotal_ = 0;
  std::unique_ptr<VolumeLog> log_;  // while the archive is open
  DigestCheck digests_;
  std::string listName_;  // the digest list as problems name it
  bool cutReported_ = false;
  bool endChecked_ = false;
  bool listTrouble_ = false;
  bool entryChosen_ = true;
  // Where the data ended for the decoder: the entry being decoded when the stream first
  // failed (-1: it has not, or not while decoding) and the bytes it still had to decode.
  bool decoding_ = false;
  int32_t decodingEntry_ = -1;
  int32_t failedEntry_ = -1;
  int32_t remainingAtFailure_ = 0;
  void NoteWhereDataEnded();
};

// The words for a status code, in one place for every front end.
const char* DescribeStatus(int32_t code);

// The reader host of every front end: turns the reader's status codes into problems that
// name the entry or the volume concerned, handed to a Reporter once per failure; answers
// the reader's question for a missing volume (the volume folder, then the reporter, which
// may ask the user); passes the decoder's progress on and stops it when told to.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_reader.h"
#include "platform/platform.h"
#include "tools/kit/codepage.h"
#include "tools/kit/report.h"

struct ReaderSettings {
  std::string volumeDir;     // the user's form; empty: followers only beside the first
  // A missing follower may be asked for (the reporter decides whether anyone is there to
  // answer); false where no medium can be put in, as inside a disc image.
  bool askForVolumes = true;
  CodePage codePage = CodePage::k1252;  // of the entry names in problems
  // Put before volume paths in problems: "IMAGE:" for volumes inside a disc image.
  std::string volumePrefix;
};

class ReaderHost : public ArchiveReader {
 public:
  // archiveName is the first volume as the user wrote it, named in archive-wide problems.
  // reporter must outlive this object.
  ReaderHost(std::string archiveName, Reporter& reporter, ReaderSettings settings = {});
  // Closes the archive if it was opened.
  ~ReaderHost();

  // Opens the archive (path in the core's '\' form). Also reports a failure that Open
  // leaves unreported (no window for the decoder). Returns the reader's status.
  int32_t OpenArchive(const std::string& corePath);
  // Names the entry that the next operation works on; reports without a name of their
  // own are about it. Also starts a new operation for the dedupe of re-reports.
  void BeginEntry(const char* name);
  bool Failed() const { return failed_; }

  // Decodes the next entry of the table into file (an open handle) or, with kFileError,
  // into nothing while still checking it; reports a failure once. After any failure the
  // decoder stands inside the entry and nothing after it can be decoded.
  int32_t DecodeNext(platform::FileHandle file);
  // The result of the last DecodeNext since BeginEntry; -1 when none was made.
  int32_t LastResult() const { return lastResult_; }
  // Where the stream failed ("before VOLUME, which could not be opened", "in VOLUME, ..."),
  // empty while it has not: the data ends there, and nothing after it can be decoded.
  const std::string& DataEnd() const { return dataEnd_; }
  // How serious a result other than Ok of this reader is: a stop at the question for a
  // volume counts as stopped by the user.
  Severity SeverityOf(int32_t result) const;

  // Progress is reported as base + the entry's bytes done, of total.
  void SetProgress(uint64_t base, uint64_t total) {
    progressBase_ = base;
    progressTotal_ = total;
  }

  int32_t OnError(int32_t code, void* detail) override;
  int32_t OnProgress(int32_t done, int32_t total) override;

 private:
  void Report(int32_t code) { OnError(code, nullptr); }
  std::string Subject(int32_t code, void* detail) const;
  std::string EntryForDisplay(const std::string& storedName) const;
  std::string VolumeForDisplay(const char* path) const;
  int32_t RetryVolume(char** pathReference);
  std::string Reason(int32_t code, void* detail) const;
  void NoteStreamFailure(int32_t code, void* detail);

  std::string archiveName_;
  Reporter& reporter_;
  ReaderSettings settings_;
  std::string currentEntry_;
  int32_t lastReported_ = 0;
  int32_t volumeDirTriedFor_ = 0;  // the volume number last looked for in volumeDir
  bool opened_ = false;
  bool opening_ = false;  // inside Open: a BadArchive is about the header or the table
  bool failed_ = false;
  // A volume could not be opened or read: the stream then delivers zeros, and the
  // damaged data and checksums the decoder finds after it are not faults of their own.
  bool streamFailed_ = false;
  bool stoppedAtQuestion_ = false;
  int32_t lastResult_ = -1;
  std::string dataEnd_;
  // The first volume is a file without the signature: said once, in place of whatever
  // the reader meets while opening it.
  bool notAnArchive_ = false;
  uint64_t progressBase_ = 0;
  uint64_t progressTotal_ = 0;
};

// The words for a status code, in one place for every front end.
const char* DescribeStatus(int32_t code);

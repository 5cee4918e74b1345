// The reader host of every qarc command: turns the reader's status codes into messages on
// standard error that name the entry or the volume concerned, once per failure; answers
// the reader's question for a missing volume (--volume-dir, then the user at a terminal);
// feeds the progress meter and stops the decoder at Ctrl-C.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_reader.h"
#include "platform/platform.h"
#include "tools/kit/codepage.h"
#include "tools/qarc/progress.h"

struct ReaderSettings {
  std::string volumeDir;     // the user's form; empty: followers only beside the first
  bool interactive = false;  // a person can be asked to insert a medium
  CodePage codePage = CodePage::k1252;  // of the entry names in messages
  // Put before volume paths in messages: "IMAGE:" for volumes inside a disc image.
  std::string volumePrefix;
};

class CliReader : public ArchiveReader {
 public:
  // archiveName is the first volume as the user wrote it, named in archive-wide reports.
  CliReader(std::string archiveName, ReaderSettings settings = {});
  // Closes the archive if it was opened.
  ~CliReader();

  // Opens the archive (path in the core's '\' form). Also reports a failure that Open
  // leaves unreported (no window for the decoder). Returns the reader's status.
  int32_t OpenArchive(const std::string& corePath);
  // Names the entry that the next operation works on; reports without a name of their
  // own are about it. Also starts a new operation for the dedupe of re-reports.
  void BeginEntry(const char* name);
  // Reports a result the command met itself (a no-op for one already reported).
  void Report(int32_t code) { OnError(code, nullptr); }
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
  // The exit code for a result of this reader: a stop at the question for a volume
  // counts as stopped by the user.
  int ExitFor(int32_t result) const;

  // Progress is reported to meter (when set) as base + the entry's bytes done.
  void ShowProgressOn(ProgressMeter* meter) { meter_ = meter; }
  void SetProgressBase(uint64_t base) { progressBase_ = base; }

  int32_t OnError(int32_t code, void* detail) override;
  int32_t OnProgress(int32_t done, int32_t total) override;

 private:
  std::string Subject(int32_t code, void* detail) const;
  std::string EntryForDisplay(const std::string& storedName) const;
  std::string VolumeForDisplay(const char* path) const;
  int32_t RetryVolume(char** pathReference);
  std::string Reason(int32_t code, void* detail) const;

  std::string archiveName_;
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
  ProgressMeter* meter_ = nullptr;
  uint64_t progressBase_ = 0;
};

// The message for a status code, in one place for every command.
const char* DescribeStatus(int32_t code);

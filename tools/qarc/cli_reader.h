// The reader host of every qarc command: turns the reader's status codes into messages on
// standard error that name the entry or the volume concerned, once per failure, and
// remembers whether anything failed for the exit code.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_reader.h"

class CliReader : public ArchiveReader {
 public:
  // archiveName is the first volume as the user wrote it, named in archive-wide reports.
  explicit CliReader(std::string archiveName);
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

  int32_t OnError(int32_t code, void* detail) override;

 private:
  std::string Subject(int32_t code, void* detail) const;

  std::string archiveName_;
  std::string currentEntry_;
  int32_t lastReported_ = 0;
  bool opened_ = false;
  bool failed_ = false;
};

// The message for a status code, in one place for every command.
const char* DescribeStatus(int32_t code);

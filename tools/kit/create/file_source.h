// The files' bytes for the streaming writer, read in pieces as it asks for them, so that
// memory does not grow with the input.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "archive/writer/archive_writer.h"
#include "tools/kit/create/inputs.h"
#include "tools/kit/report.h"

// What the file system says of a file at one moment: a rewrite in place that keeps the
// size still moves the modification time (and, on POSIX, the status-change time).
struct FileState {
  bool known = false;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;  // 0 where the system keeps no such time (Win32)
};
FileState StateOf(const std::string& path);

class FileSource : public EntrySource {
 public:
  // files and reporter must outlive the source. A file that grew while it was read is
  // reported as a warning: the table already holds the size found before reading, so the
  // bytes added since are left out of the archive. A file that shrank, or was rewritten
  // at the same size, fails the write (Read answers kSourceChanged): what was read may mix
  // the old and the new bytes.
  FileSource(const std::vector<InputFile>& files, Reporter& reporter)
      : files_(files), reporter_(reporter) {}

  bool Open(size_t index) override;
  int64_t Read(uint8_t* buffer, size_t count) override;
  void Close() override;

  // How the last file that failed the write changed ("shrank", "changed"), for the message.
  const std::string& Change() const { return change_; }

 private:
  // At the end of a file's recorded size: false (and change_ set) when it is not the file
  // that was opened any more.
  bool SameAsOpened();

  const std::vector<InputFile>& files_;
  Reporter& reporter_;
  std::ifstream in_;
  size_t index_ = 0;
  uint64_t read_ = 0;  // bytes of the open file read so far
  FileState opened_;
  std::string change_ = "shrank";
};

// The files' bytes for the streaming writer, read in pieces as it asks for them, so that
// memory does not grow with the input.
#pragma once

#include <cstdint>
#include <fstream>
#include <vector>

#include "archive/writer/archive_writer.h"
#include "tools/kit/create/inputs.h"
#include "tools/kit/report.h"

class FileSource : public EntrySource {
 public:
  // files and reporter must outlive the source. A file that grew while it was read is
  // reported as a warning: the table already holds the size found before reading, so the
  // bytes added since are left out of the archive.
  FileSource(const std::vector<InputFile>& files, Reporter& reporter)
      : files_(files), reporter_(reporter) {}

  bool Open(size_t index) override;
  int64_t Read(uint8_t* buffer, size_t count) override;
  void Close() override;

 private:
  const std::vector<InputFile>& files_;
  Reporter& reporter_;
  std::ifstream in_;
  size_t index_ = 0;
  uint64_t read_ = 0;  // bytes of the open file read so far
};

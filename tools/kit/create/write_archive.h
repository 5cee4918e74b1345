// A new archive from files on disk, cut into volumes when asked: the one way every front
// end writes one. The volumes are written under temporary names and renamed into place
// only when all of them are complete, so a failed or stopped run leaves no partial
// archive, and the followers of an older archive of the same name are replaced only when
// they are its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/writer/archive_writer.h"
#include "tools/kit/create/inputs.h"
#include "tools/kit/report.h"

struct ArchiveJob {
  std::string archive;    // the first volume, in the system's form
  std::string shownName;  // the archive as problems name it; empty: archive
  WriterOptions writer;   // its progress fields are the job's own: progress goes to the reporter
  bool windowGiven = false;  // else the smallest window that holds all input
  std::string comment;       // kept with the first entry, in the archive's code page
  bool localTime = false;    // entry times as local time instead of UTC
  // How the front end names the volume size, for the advice when there would be too
  // many volumes ("-v", "--volume-size").
  std::string volumeSizeName = "the volume size";
};

struct ArchiveOutcome {
  StreamResult stream;      // the writer's status, volumes and bytes out
  uint64_t inputBytes = 0;  // the files' bytes together
  // Empty when the archive is in place; else why it is not, in the order to tell it:
  // the failure, then what the user may do about it when there is advice.
  std::vector<Problem> failure;
  bool Written() const { return failure.empty(); }
};

// Writes files (the entries in this order) as job asks. Progress goes to reporter with
// each file's path as the item, and its false answer stops the work (nothing is then
// written); a file that grew while it was read is reported there as a warning.
ArchiveOutcome WriteArchiveFromFiles(const std::vector<InputFile>& files, const ArchiveJob& job,
                                     Reporter& reporter);

// The smallest window that holds all input (matches never reach further back than the
// data), within the writer's 10..21 bits.
int BestWindowBits(uint64_t totalBytes);

// The words for a writer's status that is not kOk, in one place for every front end;
// volumeSizeName as in ArchiveJob. The limits of single entries are met earlier, with
// the name of the file concerned.
std::string DescribeWriterStatus(WriterStatus status, const std::string& volumeSizeName);

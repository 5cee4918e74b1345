// What a listing of one archive shows besides its entries (which the reader holds): the
// chosen entries' count and bytes, and the volumes as stored with their sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "tools/kit/read/archive_input.h"
#include "tools/kit/read/entries.h"

struct ArchiveListing {
  ChosenEntries entries;
  std::vector<VolumeFile> volumes;
  int files = 0;              // chosen entries
  uint64_t bytes = 0;         // their sizes
  uint64_t archiveBytes = 0;  // the volumes' sizes
  // The archive's size as a share of the data it holds, in tenths of a percent, rounded;
  // -1 for no data.
  long long RatioTenths() const;
};

// The listing of archive (opened in reader) with the chosen entries; the volumes are
// looked for as ArchiveInput::Volumes looks for them, and only those that belong to the
// set (SetMembers) are counted.
ArchiveListing ListingOf(const ArchiveReader& reader, ChosenEntries entries,
                         const ArchiveInput& input, const FoundArchive& archive,
                         const std::string& volumeDir);

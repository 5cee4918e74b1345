// The totals of a listing.
#include "tools/kit/read/listing.h"

#include <utility>

// Adding half the divisor rounds to nearest: 2 archive bytes for 3 data bytes give (2000 + 1) / 3
// = 667, where plain division gives 666.
long long ArchiveListing::RatioTenths() const {
  return bytes == 0 ? -1 : static_cast<long long>((archiveBytes * 1000 + bytes / 2) / bytes);
}

ArchiveListing ListingOf(const ArchiveReader& reader, ChosenEntries entries,
                         const ArchiveInput& input, const FoundArchive& archive,
                         const std::string& volumeDir) {
  ArchiveListing listing;
  listing.entries = std::move(entries);
  listing.volumes = SetMembers(input.Volumes(archive, volumeDir));
  for (int32_t i = 0; i < reader.entryCount; ++i) {
    // The flags are indexed by entry number, so chosen needs at least entryCount elements.
    if (!listing.entries.chosen[static_cast<size_t>(i)]) continue;
    ++listing.files;
    listing.bytes += reader.entries[i].size;
  }
  // Every volume of the set counts, however few entries are chosen.
  for (const VolumeFile& volume : listing.volumes) listing.archiveBytes += volume.size;
  return listing;
}

// Archive volumes held in memory under their paths, as the volume chain's source: the
// reader, the decoder and the fuzz targets read them exactly as they read files, without
// a disk. The fault plan's failed opens and reads (platform/faults.h) apply to them as to
// files, and they count in the platform's counters of opens, reads and open files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class MemoryVolumes {
 public:
  // Makes the volumes in memory the stream's source, while any MemoryVolumes exists; the
  // files again when the last goes. All of them add to one table of paths (as files share
  // one file system): each removes its own volumes when it goes.
  MemoryVolumes();
  ~MemoryVolumes();
  MemoryVolumes(const MemoryVolumes&) = delete;
  MemoryVolumes& operator=(const MemoryVolumes&) = delete;

  // Adds (or replaces) the volume at path; the bytes are copied.
  void Add(const std::string& path, std::vector<uint8_t> bytes);
  // Adds volumes[k] under the name the stream gives volume k + 1 after first ("install.q",
  // "install.002", ...); returns first.
  std::string AddChain(const std::string& first, const std::vector<std::vector<uint8_t>>& volumes);
  // None of this object's volumes any more (none of them may be open).
  void Clear();

 private:
  std::vector<std::string> paths_;
};

}  // namespace testsupport

// The memory source: a table of paths with their bytes, and handles that are indexes into
// a table of open volumes with their read positions.
#include "tests/support/memory_volumes.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <utility>

#include "archive/volume_stream.h"
#include "archive/writer/archive_writer.h"
#include "platform/faults.h"
#include "platform/platform.h"

namespace testsupport {
namespace {

using Bytes = std::vector<uint8_t>;

// Points into gVolumes instead of copying: map nodes stay put when other paths are added, so the
// pointer holds until that path's entry is erased.
struct OpenVolume {
  const Bytes* bytes = nullptr;  // null: the slot is free
  size_t position = 0;
};

std::map<std::string, Bytes> gVolumes;
std::vector<OpenVolume> gOpen;
int gInstances = 0;  // the memory source is installed while above 0

// Each attempt counts in opens, even one that fails, while openFiles rises only on success and so
// tracks what Close still has to give back.
platform::FileHandle Open(const char* path) {
  platform::PlatformCounters& counters = platform::Counters();
  ++counters.opens;
  const char* failing = platform::Faults().failOpenContaining;
  if (failing != nullptr && std::strstr(path, failing) != nullptr) return platform::kFileError;
  const auto found = gVolumes.find(path);
  if (found == gVolumes.end()) return platform::kFileError;
  // The lowest free slot is reused, so a handle means something only until its Close: with slots 0
  // and 2 taken, the next open gets 1.
  size_t slot = 0;
  while (slot < gOpen.size() && gOpen[slot].bytes != nullptr) ++slot;
  if (slot == gOpen.size()) gOpen.emplace_back();
  gOpen[slot] = OpenVolume{&found->second, 0};
  ++counters.openFiles;
  return static_cast<platform::FileHandle>(slot);
}

// Null for a negative handle, one past the table or a closed slot, which lets Read and Close share
// one validity check.
OpenVolume* Find(platform::FileHandle volume) {
  if (volume < 0 || static_cast<size_t>(volume) >= gOpen.size()) return nullptr;
  OpenVolume& open = gOpen[static_cast<size_t>(volume)];
  return open.bytes != nullptr ? &open : nullptr;
}

int32_t Read(platform::FileHandle volume, void* buffer, uint32_t count) {
  // Reads are numbered from 1, so failReadNumber 0 fails none; an injected failure leaves the
  // position where it was.
  const int64_t number = ++platform::Counters().reads;
  const int64_t failing = platform::Faults().failReadNumber;
  if (failing != 0 && number == failing) return platform::kFileError;
  OpenVolume* open = Find(volume);
  if (open == nullptr) return platform::kFileError;
  // Clamped to what is left: at position 8 of 10 bytes, a request for 4 returns 2 and the next
  // returns 0.
  const size_t n = std::min<size_t>(count, open->bytes->size() - open->position);
  if (n > 0) std::memcpy(buffer, open->bytes->data() + open->position, n);
  open->position += n;
  return static_cast<int32_t>(n);
}

void Close(platform::FileHandle volume) {
  OpenVolume* open = Find(volume);
  if (open == nullptr) return;
  *open = OpenVolume{};
  --platform::Counters().openFiles;
}

const VolumeSource kMemorySource = {Open, Read, Close};

}  // namespace

MemoryVolumes::MemoryVolumes() {
  // Instances share the tables, so only the first installs the source and only the last puts
  // kVolumeFiles back.
  if (gInstances++ == 0) SetVolumeSource(kMemorySource);
}

MemoryVolumes::~MemoryVolumes() {
  Clear();
  if (--gInstances == 0) SetVolumeSource(kVolumeFiles);
}

void MemoryVolumes::Add(const std::string& path, std::vector<uint8_t> bytes) {
  // Adding a path again replaces its bytes but lists it twice in paths_; Clear skips the second
  // mention.
  gVolumes[path] = std::move(bytes);
  paths_.push_back(path);
}

std::string MemoryVolumes::AddChain(const std::string& first, const std::vector<Bytes>& volumes) {
  for (size_t k = 0; k < volumes.size(); ++k)
    Add(VolumeFileName(first, static_cast<int32_t>(k + 1)), volumes[k]);
  return first;
}

void MemoryVolumes::Clear() {
  for (const std::string& path : paths_) {
    const auto found = gVolumes.find(path);
    if (found == gVolumes.end()) continue;
    for (const OpenVolume& open : gOpen) {
      assert(open.bytes != &found->second && "a volume is still open");
      (void)open;
    }
    gVolumes.erase(found);
  }
  paths_.clear();
}

}  // namespace testsupport

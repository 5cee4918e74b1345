// The counting volume source and the reading of a set's sizes.
#include "tools/kit/read/volume_log.h"

#include <map>
#include <vector>

#include "archive/status.h"
#include "codec/bit_input.h"

namespace {

VolumeLog* gLog = nullptr;  // the one installed log

platform::FileHandle LoggedOpen(const char* path) {
  const platform::FileHandle handle = gLog->Inner().open(path);
  if (handle != platform::kFileError) gLog->Opened(handle, path);
  return handle;
}

int32_t LoggedRead(platform::FileHandle volume, void* buffer, uint32_t count) {
  const int32_t got = gLog->Inner().read(volume, buffer, count);
  gLog->Read(volume, got);
  return got;
}

void LoggedClose(platform::FileHandle volume) { gLog->Inner().close(volume); }

const VolumeSource kLoggedVolumes = {LoggedOpen, LoggedRead, LoggedClose};

}  // namespace

VolumeLog::VolumeLog() : inner_(volumeStream.source), installed_(gLog == nullptr) {
  if (!installed_) return;  // another reader host logs: this one's log stays empty
  gLog = this;
  SetVolumeSource(kLoggedVolumes);
}

VolumeLog::~VolumeLog() {
  if (!installed_) return;
  SetVolumeSource(*inner_);
  gLog = nullptr;
}

bool VolumeLog::Opens(const std::string& path) const {
  const platform::FileHandle handle = inner_->open(path.c_str());
  if (handle == platform::kFileError) return false;
  inner_->close(handle);
  return true;
}

void VolumeLog::Opened(platform::FileHandle handle, const char* path) {
  current_ = handle;
  volumes_.push_back({path, 0, false});
}

void VolumeLog::Read(platform::FileHandle handle, int32_t got) {
  if (handle != current_ || volumes_.empty()) return;
  if (got > 0) volumes_.back().bytes += static_cast<uint64_t>(got);
  if (got == 0) volumes_.back().ended = true;
}

// The size of the set's full volumes: the one most of sizes have, the larger on a tie (a
// copy cut short is likelier than one with bytes added), so that one volume with bytes
// added among several full ones is not taken for the full size.
uint64_t FullSize(const std::vector<uint64_t>& sizes) {
  std::map<uint64_t, int> count;
  for (uint64_t size : sizes) ++count[size];
  uint64_t full = 0;
  int most = 0;
  for (const auto& [size, n] : count)
    if (n >= most) {
      full = size;
      most = n;
    }
  return full;
}

int32_t ShortVolume(const std::vector<uint64_t>& sizes, size_t nonLast) {
  if (sizes.size() < 2) return 0;
  const uint64_t full = FullSize(sizes);
  for (size_t k = 0; k < nonLast && k < sizes.size(); ++k)
    if (sizes[k] < full) return static_cast<int32_t>(k + 1);
  return 0;
}

SetDiagnosis DiagnoseSetEnd(const std::vector<uint64_t>& sizes, bool laterFound) {
  const auto wanted = static_cast<int32_t>(sizes.size() + 1);
  if (laterFound || sizes.empty()) return {SetDiagnosis::kMissing, wanted, 0};
  if (const int32_t cut = ShortVolume(sizes, sizes.size() - 1))
    return {SetDiagnosis::kCutShort, cut, FullSize(sizes)};
  const int32_t last = wanted - 1;
  if (last >= 2 && sizes.back() == FullSize(sizes)) return {SetDiagnosis::kMissing, wanted, 0};
  return {SetDiagnosis::kRunsPast, last, 0};
}

uint64_t ReadRestOfVolume() {
  if (StreamStatus() != Ok || volumeStream.handle == platform::kFileError) return 0;
  uint64_t rest = byteWindow.bytesLeft > 0 ? static_cast<uint64_t>(byteWindow.bytesLeft) : 0;
  DetachInput();  // the buffered bytes are counted; none is delivered after them
  std::vector<uint8_t> buffer(1 << 16);
  for (;;) {
    const int32_t got =
        volumeStream.source->read(volumeStream.handle, buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (got <= 0) break;
    rest += static_cast<uint64_t>(got);
  }
  return rest;
}

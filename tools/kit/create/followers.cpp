// Which existing followers an archive written again may replace, and the removal of
// those it no longer reaches.
#include "tools/kit/create/followers.h"

#include <filesystem>
#include <system_error>

#include "archive/volume_names.h"
#include "archive/writer/archive_writer.h"
#include "archive/writer/volume_files.h"
#include "tools/kit/files.h"
#include "tools/kit/paths.h"

namespace fs = std::filesystem;

// Looks for a rival archive first and returns as soon as one is found, so own stays false and
// volumes 0 whenever other is set; only a folder without a rival gets its old set counted.
FollowerOwnership FindOwnership(const std::string& archive) {
  FollowerOwnership result;
  const fs::path path(archive);
  const std::string name = path.filename().string();
  const std::string second = VolumeFileName(name, 2);
  std::error_code code;
  fs::path folder = path.parent_path();
  // A bare file name has an empty parent path, which the directory iterator could not open.
  if (folder.empty()) folder = ".";
  for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    const std::string other = it->path().filename().string();
    if (other == name || VolumeFileName(other, 2) != second) continue;
    if (FollowerNumber(name.c_str(), other.c_str()) != 0) continue;
    if (it->is_regular_file(code) && FileHasArchiveSignature(it->path())) {
      result.other = (path.parent_path().empty() ? it->path().filename() : it->path()).string();
      return result;
    }
  }
  result.own = fs::is_regular_file(VolumeTarget(archive), code);
  if (result.own) {
    result.volumes = 1;
    // Stops at the first follower that does not begin with its own number: if 2 and 3 match but 4
    // does not, volumes is 3, even if 5 would match.
    while (result.volumes < 65535) {
      const int32_t next = result.volumes + 1;
      if (FileLeadNumber(ForDisplay(VolumeFileName(ToCorePath(archive), next))) != next) break;
      result.volumes = next;
    }
  }
  return result;
}

void RemoveOldFollowers(const std::string& archive, int32_t volumes, int32_t oldVolumes) {
  std::error_code code;
  // With 2 volumes written over an old set of 5, this tries 3, 4 and 5; a set that did not get
  // shorter removes nothing.
  for (int32_t number = volumes + 1; number <= oldVolumes; ++number) {
    const std::string name = ForDisplay(VolumeFileName(ToCorePath(archive), number));
    // symlink_status does not follow links, so a symbolic link under a follower's name ends the
    // removal, as a gap does.
    if (!fs::is_regular_file(fs::symlink_status(name, code))) break;
    fs::remove(name, code);
  }
}

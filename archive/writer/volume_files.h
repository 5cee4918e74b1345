// The streaming writer's volumes as files: each is written under a temporary name in the
// folder of its final place while the archive is made, and all are renamed into place
// only when every one is complete, so a failed or stopped run leaves the old archive (or
// nothing) behind. A final name that is a symbolic link is written through to its target;
// a name that is neither a regular file nor a link to one is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/writer/archive_writer.h"
#include "platform/platform.h"

// Why path cannot take a volume (it is a folder, a device, a link to one, ...), or "" when
// a regular file may be written there. Paths in the system's form.
std::string VolumeTargetProblem(const std::string& path);

// The place a volume's bytes go for the name path: path itself, or where its chain of
// symbolic links ends.
std::string VolumeTarget(const std::string& path);

class VolumeFiles : public VolumeSink {
 public:
  // The final name of volume number (1-based), in the system's form.
  using NameOf = std::function<std::string(int32_t number)>;
  // Whether a follower that exists already at path may be replaced (it belongs to the
  // archive being replaced); null: never.
  using MayReplace = std::function<bool(int32_t number, const std::string& path)>;

  VolumeFiles(NameOf nameOf, MayReplace mayReplace);
  ~VolumeFiles() override;  // removes the temporary files unless committed
  VolumeFiles(const VolumeFiles&) = delete;
  VolumeFiles& operator=(const VolumeFiles&) = delete;

  bool BeginVolume(int32_t number) override;
  bool Write(const uint8_t* data, size_t size) override;
  bool EndVolume() override;

  // Renames every volume into place. False when one could not be; the volumes already
  // renamed stay (the old files there are gone), the rest are removed.
  bool Commit();
  // Removes the temporary files.
  void Discard();

  // The name and reason of the last failure, for a message.
  const std::string& Problem() const { return problem_; }
  // True when the last failure was an existing follower that may not be replaced.
  bool RefusedFollower() const { return refusedFollower_; }
  // The final names of the volumes begun, in order.
  const std::vector<std::string>& Names() const { return names_; }

 private:
  bool Fail(const std::string& path, const std::string& reason);
  std::string TemporaryName(const std::string& target);
  void ForgetLeftovers();

  NameOf nameOf_;
  MayReplace mayReplace_;
  std::vector<std::string> names_;    // as the reader looks for them
  std::vector<std::string> targets_;  // where the bytes go (through links)
  std::vector<std::string> temps_;
  std::vector<int32_t> leftovers_;  // the temporaries' notes for an exit at once (leftovers.h)
  platform::FileHandle file_ = platform::kFileError;
  uint32_t salt_;
  bool committed_ = false;
  bool refusedFollower_ = false;
  std::string problem_;
};

// The extraction's places against its inputs. The paths are those EntryOutputPath gives,
// the same the extractor writes to; a name it refuses is left to the extractor to report.
#include "tools/kit/read/output_places.h"

#include <filesystem>
#include <system_error>

#include "tools/kit/files.h"
#include "tools/kit/paths.h"
#include "tools/kit/digest_list.h"

namespace fs = std::filesystem;

InputPaths InputsOf(const ArchiveInput& input, const std::string& volumeDir) {
  InputPaths inputs;
  const std::string image = input.ImagePath();
  if (!image.empty()) {
    inputs.AddFile(image, "the disc image " + image + ", which is being read");
    return inputs;
  }
  for (const FoundArchive& archive : input.Archives()) {
    for (const VolumeFile& volume : input.Volumes(archive, volumeDir))
      inputs.AddFile(volume.name, "the volume " + volume.name + ", which is being read");
    // The digest list beside the first volume is read too, and an entry named like it
    // would replace the very list it is checked against. One that is not there is no
    // input: an entry may then take its name.
    const std::string list = archive.display + DigestListSuffixOnDisk(archive.display);
    std::error_code code;
    if (fs::exists(fs::symlink_status(fs::path(list), code)))
      inputs.AddFile(list, "the digest list " + list + ", which is being read");
  }
  return inputs;
}

std::optional<Problem> CheckOutputPlaces(const ReaderHost& reader, const ChosenEntries& entries,
                                         const ExtractSettings& settings, const InputPaths& inputs) {
  std::error_code code;
  if (!settings.destDir.empty() && fs::exists(fs::path(settings.destDir), code)) {
    const std::string notFolder = NotAFolder(settings.destDir);
    if (!notFolder.empty()) return Problem{settings.destDir, notFolder + "; nothing extracted"};
  }
  for (int32_t i = 0; i < reader.entryCount; ++i) {
    if (!entries.chosen[static_cast<size_t>(i)]) continue;
    std::string path;
    if (!EntryOutputPath(settings.destDir, reader.entries[i].name, settings.flat, settings.page, path)) continue;
    for (const std::string& place : {path, path + ".damaged"}) {
      if (place != path && !settings.keepDamaged) continue;
      const std::string clash = inputs.Clash(place);
      if (!clash.empty()) return Problem{place, clash + "; nothing extracted (choose another destination)"};
    }
  }
  return std::nullopt;
}

// The input argument resolved to the archives it holds, and the loop that opens each.
#include "tools/kit/read/archive_input.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "archive/volume_names.h"
#include "tools/kit/files.h"
#include "tools/kit/paths.h"
#include "tools/kit/read/disc_image.h"
#include "tools/kit/read/output_places.h"

namespace fs = std::filesystem;

namespace {

// The name of volume number after the volume at path, by the chain's one naming rule;
// the room is the path's and the longest number part's ('.' and ten digits).
std::string FollowerOf(const std::string& path, int32_t number) {
  std::vector<char> name(path.size() + 12, '\0');
  FollowerName(path.c_str(), number, name.data(), name.size());
  return name.data();
}

// A path from inside an image or below a folder as a folder below the destination: only
// its plain components, so that no name in an image can lead out of the destination.
std::string SafeFolder(const std::string& path) {
  std::string folder;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != "." && part != ".." && part.find(':') == std::string::npos)
      folder += (folder.empty() ? "" : "/") + part;
    start = end + 1;
  }
  return folder;
}

// Each archive of several gets a folder of its own below the destination.
void GiveFolders(std::vector<FoundArchive>& archives, const std::vector<std::string>& paths) {
  if (archives.size() < 2) return;
  for (size_t k = 0; k < archives.size(); ++k) archives[k].folder = SafeFolder(paths[k]);
}

}  // namespace

ArchiveInput::ArchiveInput() = default;
ArchiveInput::~ArchiveInput() = default;

bool ArchiveInput::Resolve(const std::string& argument, Reporter& reporter) {
  std::error_code code;
  const fs::file_status status = fs::status(fs::path(argument), code);
  if (fs::is_directory(status)) return FromFolder(argument, reporter);
  if (fs::is_regular_file(status) && !FileHasArchiveSignature(argument)) {
    if (DiscImage::LooksLikeImage(argument)) return FromImage(argument, "", reporter);
    const std::string cut = DiscImage::CutBeforeDescriptors(argument);
    if (!cut.empty()) {
      reporter.Report({argument, cut, Severity::kError});
      return false;
    }
  }
  if (!fs::exists(status)) {
    // IMAGE:PATH, the image being the longest existing file before a ':'. Something else
    // there (a device, a file that is no image) is named as the cause, not the
    // whole argument as a file that does not exist.
    for (size_t at = argument.rfind(':'); at != std::string::npos && at > 0;
         at = argument.rfind(':', at - 1)) {
      const std::string image = argument.substr(0, at);
      const fs::file_status imageStatus = fs::status(fs::path(image), code);
      // A folder before ':' is likelier part of a name than an image given as one.
      if (!fs::exists(imageStatus) || fs::is_directory(imageStatus)) continue;
      if (fs::is_regular_file(imageStatus) && DiscImage::LooksLikeImage(image))
        return FromImage(image, argument.substr(at + 1), reporter);
      const std::string notFile = NotARegularFile(fs::path(image));
      reporter.Report({image, (notFile.empty() ? "is not a disc image" : notFile) +
                                  ", so there is no " + argument.substr(at + 1) + " inside it to read",
                       Severity::kError});
      return false;
    }
  }
  // The archive itself; the reader reports what is wrong with it.
  archives_.push_back({argument, ToCorePath(argument), ""});
  return true;
}

bool ArchiveInput::FromFolder(const std::string& folder, Reporter& reporter) {
  contained_ = true;
  std::vector<std::string> found;
  std::error_code code;
  fs::recursive_directory_iterator it(fs::path(folder),
                                      fs::directory_options::skip_permission_denied, code);
  for (; !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
    if (it->is_regular_file(code) && FileBeginsReadableArchive(it->path()))
      found.push_back(it->path().lexically_relative(folder).generic_string());
  }
  std::sort(found.begin(), found.end());
  for (const std::string& path : found) {
    const std::string display = (fs::path(folder) / fs::path(path)).string();
    archives_.push_back({display, ToCorePath(display), ""});
  }
  GiveFolders(archives_, found);
  if (archives_.empty()) {
    reporter.Report({folder, "a folder that holds no archive of this kind", Severity::kError});
    return false;
  }
  return true;
}

// The archives of the image, or the one at inside; a damaged image gives what could be
// read before the damage.
bool ArchiveInput::FromImage(const std::string& imagePath, const std::string& inside,
                             Reporter& reporter) {
  contained_ = true;
  image_ = std::make_unique<DiscImage>();
  const bool opened = image_->Open(imagePath);
  if (!image_->Problem().empty()) {
    reporter.Report({imagePath, image_->Problem() + (opened ? "; reading what could be read" : ""),
                     Severity::kError});
  }
  if (!opened) return false;
  // As with bytes after an archive's data: what the image holds is whole, but the file
  // is not the image that was made, so it does not pass unsaid.
  if (const uint64_t past = DiscImage::BytesPastTheEnd(imagePath); past > 0)
    reporter.Report({imagePath, std::to_string(past) + " byte" + (past == 1 ? "" : "s") +
                                    " after the end of the disc image: no part of it",
                     Severity::kWarning});
  std::vector<std::string> paths;
  if (!inside.empty()) {
    const ImageFile* file = image_->Find(inside);
    if (file == nullptr) {
      // A folder takes no archive by name: the image itself takes every one in it.
      reporter.Report({imagePath + ":" + inside,
                       image_->HoldsFolder(inside)
                           ? "a folder in the disc image, not a file (give " + imagePath +
                                 " alone to take every archive in it)"
                           : "no such file in the disc image",
                       Severity::kError});
      return false;
    }
    if (!file->beginsArchive) {
      reporter.Report({imagePath + ":" + file->path, "not an archive of this kind", Severity::kError});
      return false;
    }
    paths.push_back(file->path);
  } else {
    for (const ImageFile& file : image_->Files())
      if (file.beginsArchive) paths.push_back(file.path);
    std::sort(paths.begin(), paths.end());  // the image holds them in the order of their data
  }
  for (const std::string& path : paths)
    archives_.push_back({imagePath + ":" + path, ToCorePath(path), ""});
  GiveFolders(archives_, paths);
  if (archives_.empty()) {
    reporter.Report({imagePath, "a disc image that holds no archive of this kind", Severity::kError});
    return false;
  }
  image_->ServeVolumes();
  return true;
}

ReaderSettings ArchiveInput::SettingsFor(const ReaderSettings& settings) const {
  ReaderSettings result = settings;
  if (image_) {
    result.volumeDir.clear();
    result.askForVolumes = false;
    result.volumePrefix = image_->Path() + ":";
  }
  return result;
}

std::string ArchiveInput::ImagePath() const { return image_ ? image_->Path() : std::string(); }

std::string ArchiveInput::ImageProblem() const { return image_ ? image_->Problem() : std::string(); }

std::vector<VolumeFile> ArchiveInput::Volumes(const FoundArchive& archive,
                                              const std::string& volumeDir) const {
  std::vector<VolumeFile> volumes;
  if (image_) {
    std::string path = archive.corePath;
    for (int32_t number = 1; number <= 65535; ++number) {
      if (number > 1) path = FollowerOf(path, number);
      const ImageFile* file = image_->Find(path);
      if (file == nullptr) break;
      volumes.push_back({image_->Path() + ":" + file->path, file->size, file->leadNumber});
    }
    return volumes;
  }
  // Files: a follower that is missing ends the count without a report (t and x report it).
  const std::string& first = archive.display;
  std::error_code code;
  const uint64_t firstSize = fs::file_size(fs::path(first), code);
  if (code) return volumes;
  volumes.push_back({first, firstSize});
  std::string corePath = archive.corePath;
  for (int32_t number = 2; number <= 65535; ++number) {
    corePath = FollowerOf(corePath, number);
    std::string name = ForDisplay(corePath);
    uint64_t size = fs::file_size(fs::path(name), code);
    if (code && !volumeDir.empty()) {
      name = (fs::path(volumeDir) / fs::path(name).filename()).string();
      size = fs::file_size(fs::path(name), code);
    }
    if (code) break;
    volumes.push_back({name, size, FileLeadNumber(name)});
  }
  return volumes;
}

std::vector<VolumeFile> SetMembers(const std::vector<VolumeFile>& volumes) {
  std::vector<VolumeFile> members;
  for (const VolumeFile& volume : volumes) {
    const int32_t number = static_cast<int32_t>(members.size()) + 1;
    if (number > 1 && volume.leadNumber != number) break;
    members.push_back(volume);
  }
  return members;
}

WorstSeverity ForEachArchive(const std::string& argument, const ReaderSettings& settings,
                             Reporter& reporter, const OpenedArchiveFn& fn) {
  ArchiveInput input;
  WorstSeverity worst;
  if (!input.Resolve(argument, reporter)) worst.Note(Severity::kError);
  if (!settings.outputFile.empty()) {
    const std::string clash = StandardOutputClash(InputsOf(input, settings.volumeDir), settings.outputFile);
    if (!clash.empty()) {
      reporter.Report({"standard output", clash + "; nothing read"});
      worst.Note(Severity::kError);
      return worst;
    }
  }
  ReaderSettings readerSettings = input.SettingsFor(settings);
  readerSettings.entriesWithArchive = input.Archives().size() > 1;
  for (const FoundArchive& archive : input.Archives()) {
    ReaderHost reader(archive.display, reporter, readerSettings);
    if (reader.OpenArchive(archive.corePath) != Ok) {
      worst.Note(reader.SeverityOf(reader.status));
      continue;
    }
    fn(reader, archive, input, worst);
    if (worst.AtLeast(Severity::kStopped)) break;
  }
  return worst;
}

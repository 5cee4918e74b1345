// The ARCHIVE argument resolved to the archives it holds, and the loop that opens each.
#include "tools/qarc/archive_input.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "archive/archive_format.h"
#include "archive/writer/archive_writer.h"
#include "tools/kit/paths.h"
#include "tools/qarc/disc_image.h"

namespace fs = std::filesystem;

namespace {

void Problem(const std::string& subject, const std::string& text) {
  std::fprintf(stderr, "qarc: %s: %s\n", ForTerminal(subject).c_str(), text.c_str());
}

// A file that cannot be opened, or that is shorter than kHeaderSize, fails the read and so counts
// as no archive.
bool BeginsArchive(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char header[kHeaderSize] = {};
  return in.read(header, sizeof header) && IsReadableHeader(reinterpret_cast<uint8_t*>(header));
}

// Looks at two bytes only, so a file whose header is damaged further on still counts as an archive
// here and is left to the reader to report on.
bool HasSignature(const std::string& path) {
  std::ifstream in(fs::path(path), std::ios::binary);
  char bytes[2] = {};
  return in.read(bytes, 2) && bytes[0] == 'D' && bytes[1] == 'S';
}

// A path from inside an image or below a folder as a folder below the destination: only
// its plain components, so that no name in an image can lead out of the destination.
std::string SafeFolder(const std::string& path) {
  // Splits at both kinds of separator and joins the kept parts with '/'. For "a/../b:c\d" the
  // parts are "a", "..", "b:c" and "d", and the result is "a/d". The result is empty when no part
  // is kept.
  std::string folder;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != "." && part != ".." && part.find(':') == std::string::npos)
      folder += (folder.empty() ? "" : "/") + part;
    // When the last part ends at path.size(), this moves start one past it, which ends the loop.
    start = end + 1;
  }
  return folder;
}

// Each archive of several gets a folder of its own below the destination.
void GiveFolders(std::vector<FoundArchive>& archives, const std::vector<std::string>& paths) {
  // A single archive keeps its empty folder. Both callers fill archives and paths in the same
  // order, so index k means the same archive in both.
  if (archives.size() < 2) return;
  for (size_t k = 0; k < archives.size(); ++k) archives[k].folder = SafeFolder(paths[k]);
}

}  // namespace

ArchiveInput::ArchiveInput() = default;
ArchiveInput::~ArchiveInput() = default;

int ArchiveInput::Resolve(const std::string& argument, const ReaderSettings& settings) {
  (void)settings;
  std::error_code code;
  // The overload with an error code does not throw; a missing path simply comes back as a status
  // that does not exist.
  const fs::file_status status = fs::status(fs::path(argument), code);
  if (fs::is_directory(status)) return FromFolder(argument);
  if (fs::is_regular_file(status) && !HasSignature(argument) && DiscImage::LooksLikeImage(argument))
    return FromImage(argument, "");
  if (!fs::exists(status)) {
    // IMAGE:PATH, the image being the longest existing file before a ':'.
    for (size_t at = argument.rfind(':'); at != std::string::npos && at > 0;
         at = argument.rfind(':', at - 1)) {
      // The search runs from the last ':' to the first: "a.iso:b:c" tries "a.iso:b", then "a.iso"
      // with "b:c" inside it. Nothing after the ':' passes an empty inside, which selects the
      // whole image.
      const std::string image = argument.substr(0, at);
      if (fs::is_regular_file(fs::path(image), code) && DiscImage::LooksLikeImage(image))
        return FromImage(image, argument.substr(at + 1));
    }
  }
  // The archive itself; the reader reports what is wrong with it.
  archives_.push_back({argument, ToCorePath(argument), ""});
  return kExitOk;
}

int ArchiveInput::FromFolder(const std::string& folder) {
  contained_ = true;
  std::vector<std::string> found;
  std::error_code code;
  fs::recursive_directory_iterator it(fs::path(folder),
                                      fs::directory_options::skip_permission_denied, code);
  // An error on opening or advancing ends the walk and keeps what was found so far. An error from
  // is_regular_file only passes over that entry, because increment sets code anew.
  for (; !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
    if (it->is_regular_file(code) && BeginsArchive(it->path()))
      found.push_back(it->path().lexically_relative(folder).generic_string());
  }
  // Directory order is unspecified; sorting gives the same order of archives on each run.
  std::sort(found.begin(), found.end());
  for (const std::string& path : found) {
    const std::string display = (fs::path(folder) / fs::path(path)).string();
    archives_.push_back({display, ToCorePath(display), ""});
  }
  GiveFolders(archives_, found);
  if (archives_.empty()) {
    Problem(folder, "a folder that holds no archive of this kind");
    return kExitFatal;
  }
  return kExitOk;
}

int ArchiveInput::FromImage(const std::string& imagePath, const std::string& inside) {
  contained_ = true;
  image_ = std::make_unique<DiscImage>();
  const bool opened = image_->Open(imagePath);
  // An image can open and still have a problem: the run then goes on with what is readable, and
  // carried_ keeps the failure for the final exit code.
  if (!image_->Problem().empty()) {
    Problem(imagePath, image_->Problem() + (opened ? "; reading what could be read" : ""));
    carried_ = kExitFatal;
  }
  if (!opened) return kExitFatal;
  std::vector<std::string> paths;
  if (!inside.empty()) {
    const ImageFile* file = image_->Find(inside);
    if (file == nullptr) {
      Problem(imagePath + ":" + inside, "no such file in the disc image");
      return kExitFatal;
    }
    if (!file->beginsArchive) {
      Problem(imagePath + ":" + file->path, "not an archive of this kind");
      return kExitFatal;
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
    Problem(imagePath, "a disc image that holds no archive of this kind");
    return kExitFatal;
  }
  // The core paths stored above lack the image's name, so the image has to serve the volumes
  // before a reader opens one.
  image_->ServeVolumes();
  return kExitOk;
}

// Call this after Resolve, which is what sets image_; for files and folders the settings come back
// unchanged.
ReaderSettings ArchiveInput::SettingsFor(const ReaderSettings& settings) const {
  ReaderSettings result = settings;
  if (image_) {
    // With no folder to try and no one to ask, CliReader::RetryVolume answers 0 at once for a
    // volume the image lacks.
    result.volumeDir.clear();
    result.interactive = false;
    result.volumePrefix = image_->Path() + ":";
  }
  return result;
}

std::vector<VolumeFile> ArchiveInput::Volumes(const FoundArchive& archive,
                                              const std::string& volumeDir) const {
  std::vector<VolumeFile> volumes;
  if (image_) {
    for (int32_t number = 1; number <= 65535; ++number) {
      const ImageFile* file = image_->Find(VolumeFileName(archive.corePath, number));
      if (file == nullptr) break;
      volumes.push_back({image_->Path() + ":" + file->path, file->size});
    }
    return volumes;
  }
  // Files: a follower that is missing ends the count without a report (t and x report it).
  const std::string& first = archive.display;
  std::error_code code;
  // If even the first volume has no readable size, the list is empty.
  const uint64_t firstSize = fs::file_size(fs::path(first), code);
  if (code) return volumes;
  volumes.push_back({first, firstSize});
  for (int32_t number = 2; number <= 65535; ++number) {
    std::string name = ForDisplay(VolumeFileName(archive.corePath, number));
    uint64_t size = fs::file_size(fs::path(name), code);
    // Each name is derived from the first volume's path, so every follower is looked for beside
    // the first before volumeDir, even when the one before it came from there. The second
    // file_size call sets code again, and that result decides whether the count ends.
    if (code && !volumeDir.empty()) {
      name = (fs::path(volumeDir) / fs::path(name).filename()).string();
      size = fs::file_size(fs::path(name), code);
    }
    if (code) break;
    volumes.push_back({name, size});
  }
  return volumes;
}

int ForEachArchive(const std::string& argument, const ReaderSettings& settings,
                   const OpenedArchiveFn& fn) {
  ArchiveInput input;
  ExitCode exit;
  // Whenever Resolve fails it leaves no archives, so the loop below does not run and this code is
  // what the caller gets.
  exit.Note(input.Resolve(argument, settings));
  exit.Note(input.Carried());
  const ReaderSettings readerSettings = input.SettingsFor(settings);
  for (const FoundArchive& archive : input.Archives()) {
    // The reader lives for one pass of the loop: its destructor closes the archive before the next
    // one is opened. input is declared outside the loop and so outlives every reader, along with
    // the image it owns.
    CliReader reader(archive.display, readerSettings);
    if (reader.OpenArchive(archive.corePath) != Ok) {
      exit.Note(reader.ExitFor(reader.status));
      continue;
    }
    fn(reader, archive, input, exit);
    // Only a stop ends the run early; after other failures the next archive is still taken, and
    // exit gathers the results.
    if (exit.Value() == kExitStopped) break;
  }
  return exit.Value();
}

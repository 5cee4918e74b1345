// Where the reading commands (l, t, x, e, p) find their archives, in one place: the
// ARCHIVE argument is an archive's first volume, a folder, a disc image, or IMAGE:PATH
// for one archive inside an image. Folders and images are searched for the files that
// begin with an archive header, whatever their names; each found archive is read with its
// followers from beside it, through the reader's volume source.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/qarc/cli_reader.h"
#include "tools/qarc/exit_codes.h"

class DiscImage;

struct FoundArchive {
  std::string display;   // in messages and listings: the user's path, or IMAGE:PATH
  std::string corePath;  // the first volume as the reader opens it ('\' between folders)
  // Below the destination, the folder its files go to when the input holds several
  // archives (the archive's path in the image or folder); empty for a single one.
  std::string folder;
};

struct VolumeFile {
  std::string name;  // as the user would write it
  uint64_t size;
};

class ArchiveInput {
 public:
  ArchiveInput();
  ~ArchiveInput();
  ArchiveInput(const ArchiveInput&) = delete;
  ArchiveInput& operator=(const ArchiveInput&) = delete;

  // Finds the archives that argument names. Problems are reported on standard error;
  // returns kExitOk, or kExitFatal when there is nothing to read (a damaged image whose
  // readable part holds an archive still gives that archive, and kExitFatal noted for
  // later in Carried()).
  int Resolve(const std::string& argument, const ReaderSettings& settings);
  const std::vector<FoundArchive>& Archives() const { return archives_; }
  // The input is a folder or an image, not an archive itself: listings name each archive.
  bool Contained() const { return contained_; }
  // An exit code met while resolving that does not stop the run (a damaged image).
  int Carried() const { return carried_; }
  // The settings a reader of this input takes: inside an image, volumes are looked for
  // only in the image and no one is asked for a medium.
  ReaderSettings SettingsFor(const ReaderSettings& settings) const;

  // The volumes of archive as they are stored: the first, then each follower while one is
  // found (beside it, or in volumeDir for files). Nothing is decoded.
  std::vector<VolumeFile> Volumes(const FoundArchive& archive, const std::string& volumeDir) const;

 private:
  int FromImage(const std::string& imagePath, const std::string& inside);
  int FromFolder(const std::string& folder);

  std::vector<FoundArchive> archives_;
  std::unique_ptr<DiscImage> image_;
  bool contained_ = false;
  int carried_ = kExitOk;
};

// What a reading command does with one opened archive of input, noting its result in exit.
using OpenedArchiveFn = std::function<void(CliReader& reader, const FoundArchive& archive,
                                           const ArchiveInput& input, ExitCode& exit)>;

// The one read path of l, t, x, e and p: resolves argument, opens each archive it holds
// with a reader host set up from settings, and hands it to fn; an archive that cannot be
// opened is reported and the next one taken. Returns the run's exit code.
int ForEachArchive(const std::string& argument, const ReaderSettings& settings,
                   const OpenedArchiveFn& fn);

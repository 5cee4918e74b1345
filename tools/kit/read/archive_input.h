// Where the reading commands find their archives, in one place: the input is an
// archive's first volume, a folder, a disc image, or IMAGE:PATH for one archive inside an
// image. Folders and images are searched for the files that begin with an archive header,
// whatever their names; each found archive is read with its followers from beside it,
// through the reader's volume source.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/kit/read/reader_host.h"
#include "tools/kit/report.h"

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
  // Its first two bytes as a little-endian number: a follower of the set begins with its
  // own volume number. -1 when it holds fewer, or they cannot be read.
  int32_t leadNumber = -1;
};

// The volumes of volumes (as Volumes gives them) that belong to the set as far as can be
// told without decoding: the first, then each follower while it begins with its own
// number. A file of another set, or no archive's at all, under a follower's name ends it.
std::vector<VolumeFile> SetMembers(const std::vector<VolumeFile>& volumes);

class ArchiveInput {
 public:
  ArchiveInput();
  ~ArchiveInput();
  ArchiveInput(const ArchiveInput&) = delete;
  ArchiveInput& operator=(const ArchiveInput&) = delete;

  // Finds the archives that argument names, handing its problems to reporter. False when
  // there is nothing to read; a damaged image whose readable part holds an archive still
  // gives that archive, with the damage reported.
  bool Resolve(const std::string& argument, Reporter& reporter);
  const std::vector<FoundArchive>& Archives() const { return archives_; }
  // The input is a folder or an image, not an archive itself: listings name each archive.
  bool Contained() const { return contained_; }
  // The settings a reader of this input takes: inside an image, volumes are looked for
  // only in the image and no one is asked for a medium.
  ReaderSettings SettingsFor(const ReaderSettings& settings) const;

  // The volumes of archive as they are stored: the first, then each follower while one is
  // found (beside it, or in volumeDir for files). Nothing is decoded.
  std::vector<VolumeFile> Volumes(const FoundArchive& archive, const std::string& volumeDir) const;
  // The disc image the archives are in, as the user gave it; empty when they are files.
  std::string ImagePath() const;
  // What is wrong with that image (cut short, or damaged where the library says), as
  // reported by Resolve; empty when it read well or the archives are files. An archive
  // whose entries all came back from such an image is still no wholly good result.
  std::string ImageProblem() const;

 private:
  bool FromImage(const std::string& imagePath, const std::string& inside, Reporter& reporter);
  bool FromFolder(const std::string& folder, Reporter& reporter);

  std::vector<FoundArchive> archives_;
  std::unique_ptr<DiscImage> image_;
  bool contained_ = false;
};

// What a front end does with one opened archive of input, noting in worst how it went
// (besides the problems it reports).
using OpenedArchiveFn = std::function<void(ReaderHost& reader, const FoundArchive& archive,
                                           const ArchiveInput& input, WorstSeverity& worst)>;

// The one read path of every reading command: resolves argument, opens each archive it
// holds with a reader host set up from settings, and hands it to fn; an archive that
// cannot be opened is reported and the next one taken, and a stop ends the run. Problems
// go to reporter; returns how the run went besides them (nothing to read is an error).
WorstSeverity ForEachArchive(const std::string& argument, const ReaderSettings& settings,
                             Reporter& reporter, const OpenedArchiveFn& fn);

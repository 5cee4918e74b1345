// Disc images (ISO 9660, with Joliet and Rock Ridge names) read through libarchive: the
// files they hold, which of them begin an archive, and a volume source that opens files
// inside the image by their path, so that the reader reads its volumes straight from the
// image, with no mounting and no copy of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ImageFile {
  std::string path;  // inside the image, '/' between folders, no leading '/'
  uint64_t size = 0;
  bool beginsArchive = false;  // its first bytes are a header the reader opens
};

class DiscImage {
 public:
  DiscImage() = default;
  // Gives the volume source back to files if this image held it.
  ~DiscImage();
  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;

  // True when the file at path (the system's form) carries the mark of a disc image
  // (the volume descriptor "CD001" of ISO 9660), damaged or not.
  static bool LooksLikeImage(const std::string& path);

  // Reads the image's directory and the first bytes of every file in it. False when not
  // even the directory could be read. A damaged image keeps the files read before the
  // damage, and Problem() says what went wrong.
  bool Open(const std::string& path);
  const std::vector<ImageFile>& Files() const { return files_; }
  const std::string& Problem() const { return problem_; }
  const std::string& Path() const { return path_; }

  // The file at path ('/' or '\' between folders): the same name, or failing that the only
  // one equal to it without regard to ASCII case (names on plain ISO 9660 discs are upper
  // case). Null when there is none.
  const ImageFile* Find(const std::string& path) const;

  // From now on, until this object goes, the volume stream reads its volumes from inside
  // this image, by the paths Find takes. One image at a time.
  void ServeVolumes();

 private:
  std::string path_;
  std::vector<ImageFile> files_;
  std::string problem_;
  bool serving_ = false;
};

// Making installation media (qarc media, host builds with libarchive and libpng only):
// the disc folder written as an image, and an image taken apart again for its check.

// A valid volume label: 1 to 32 of A-Z, 0-9 and '_' (lower-case letters are taken as
// upper case). label receives the form written.
bool ParseVolumeLabel(const std::string& text, std::string& label);

// Writes the files of folder (paths relative to it, '/' between folders) into a new image
// at imagePath with Joliet names and the given label. "" or what failed.
std::string WriteDiscImage(const std::string& folder, const std::vector<std::string>& files,
                           const std::string& label, const std::string& imagePath);

// Takes every file out of the image at imagePath into folder (which exists), keeping the
// relative paths; an entry that would land outside folder is refused. "" or what failed.
std::string ExtractDiscImage(const std::string& imagePath, const std::string& folder);

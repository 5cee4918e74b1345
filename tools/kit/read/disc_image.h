// Disc images (ISO 9660, with Joliet and Rock Ridge names): the files they hold, which of
// them begin an archive, and a volume source that opens files inside the image by their
// path, so that the reader reads its volumes straight from the image, with no mounting
// and no copy of it. Reading needs libarchive: a build without it links an
// implementation whose Open says that images are not read (CMake picks the source).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ImageFile {
  std::string path;  // inside the image, '/' between folders, no leading '/'
  uint64_t size = 0;
  bool beginsArchive = false;  // its first bytes are a header the reader opens
  int32_t leadNumber = -1;  // its first two bytes, little-endian, as a follower begins with
                           // its own volume number; -1 for a file shorter than that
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
  // A path inside an image as Find and Files() hold it: '/' between folders, no leading
  // "./" or '/', and no trailing '/' (folders carry one).
  static std::string Normalised(std::string path);
  // What is wrong with the image at path, for a problem, when the library that reads it
  // failed with libraryWords: an image shorter than its primary descriptor says (the
  // volume's size in blocks times the block size) is cut short, which the library only
  // calls a truncated input or an unknown format; otherwise "damaged disc image: " and
  // the library's words.
  static std::string Damage(const std::string& path, const std::string& libraryWords);
  // The file at path is shorter than its primary descriptor says: it was cut, though
  // maybe only in the padding after the last file, which the library never reads.
  static bool CutShort(const std::string& path);
  // The bytes of the file at path past the end its primary descriptor declares (data
  // appended to the image, no part of it); 0 when none or the descriptor cannot be read.
  static uint64_t BytesPastTheEnd(const std::string& path);
  // Why the file at path, which is no archive, is not read as a disc image though it may
  // have been one cut before its volume descriptors (named .iso, or nothing but zeros as
  // an image's first 32 KiB are); empty when it is long enough to hold them or shows no
  // sign of an image.
  static std::string CutBeforeDescriptors(const std::string& path);
  static constexpr const char* kCutShort = "the image is cut short (truncated)";

  // Reads the image's directory and the first bytes of every file in it. False when not
  // even the directory could be read. A damaged image keeps the files read before the
  // damage, and Problem() says what went wrong (with the library's own words for it); an
  // image cut short is damaged even where the library read all it looked for.
  bool Open(const std::string& path);
  const std::vector<ImageFile>& Files() const { return files_; }
  const std::string& Problem() const { return problem_; }
  const std::string& Path() const { return path_; }

  // The file at path ('/' or '\' between folders): the same name, or failing that the only
  // one equal to it without regard to ASCII case (names on plain ISO 9660 discs are upper
  // case). Null when there is none.
  const ImageFile* Find(const std::string& path) const;
  // Some file of the image lies below the folder at path (compared as Find compares).
  bool HoldsFolder(const std::string& path) const;

  // From now on, until this object goes, the volume stream reads its volumes from inside
  // this image, by the paths Find takes. One image at a time.
  void ServeVolumes();

 private:
  std::string path_;
  std::vector<ImageFile> files_;
  std::string problem_;
  bool serving_ = false;
};

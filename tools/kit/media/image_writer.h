// The disc as an ISO 9660 image, written through libarchive, and an image taken apart
// again for the disc's check, one name tree at a time. (Archives inside images are read in
// place by the read side; this is the writing half and the check's copy.)
//
// An image holds the same files under three sets of names: the Joliet tree in UTF-16,
// which Windows reads; the Rock Ridge names, which other systems read; and the standard's
// own 8.3 upper-case names for systems that know neither. The first two must hold every
// name exactly as the disc has it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/kit/report.h"

// What the Joliet tree holds, as libarchive writes it in its long-name form (the form
// Windows reads): a name of at most 103 UTF-16 characters (longer ones are cut, their
// extension lost), a path whose UTF-8 bytes with one more stay within 240, none of
// * / : ; ? \ or a control character (each becomes '_'), and a volume label of 16.
inline constexpr size_t kJolietNameMax = 103;
inline constexpr size_t kJolietPathBytesMax = 239;
inline constexpr size_t kJolietLabelMax = 16;

// The largest file the image writer puts into an image: it writes each file as one
// extent, whose directory record holds a 32-bit size (4 GB less one byte). The extra
// files are copied as they are, so this, not the archive's limit, is theirs.
inline constexpr uint64_t kImageFileMax = 0xFFFFFFFFull;

// Whether a directory record of an image holds the time (seconds since 1970, UTC): its
// year is one byte counted from 1900, so 1900 to 2155, kept a day inside both ends since
// the writer records local time with its offset from UTC.
bool ImageHoldsTime(int64_t seconds);
// The time a file copied onto a disc gets: its own, or where an image could not hold
// that, 1980-01-01 00:00:00 UTC, the time install.q gives a payload file out of its range.
int64_t DiscFileTime(int64_t seconds);
inline constexpr const char* kDiscTimeRange = "1900 to 2155";

// "" when the disc path relative (UTF-8, '/' between folders) goes into both name trees
// unchanged, else why not.
std::string CheckImageName(const std::string& relative);

// A valid volume label: 1 to 32 of A-Z, 0-9 and '_' (lower-case letters are taken as
// upper case). label receives the form written.
bool ParseVolumeLabel(const std::string& text, std::string& label);

// The label an image of the folder disc gets when none is given: its name in upper case,
// every character outside A-Z and 0-9 as '_', at most 16 of them so that both descriptors
// hold all of it ("INSTALL" for none).
std::string DefaultVolumeLabel(const std::string& disc);

// Writes the files of folder (paths relative to it, '/' between folders) into a new image
// at imagePath with Joliet (long names) and Rock Ridge names and the given label. Nothing,
// or what failed: about the image, or about the file that could not be added
// (libarchive's own words where it gives them).
std::optional<Problem> WriteDiscImage(const std::string& folder, const std::vector<std::string>& files,
                                      const std::string& label, const std::string& imagePath);

// The volume labels of an image as its descriptors hold them (trailing blanks gone), and
// which name trees it has.
struct ImageLabels {
  std::string primary;    // the primary descriptor's, up to 32 characters
  std::string joliet;     // the Joliet descriptor's, up to 16, in UTF-8
  bool hasJoliet = false;
};
std::optional<Problem> ReadImageLabels(const std::string& imagePath, ImageLabels& labels);

// One file of an image as one of its name trees shows it.
struct TreeFile {
  std::string path;  // UTF-8, '/' between folders
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since 1970
  bool operator==(const TreeFile& other) const {
    return path == other.path && size == other.size && modified == other.modified;
  }
};

// kPlain: the standard's own names, which DOS and readers without either extension see.
enum class ImageTree { kJoliet, kRockRidge, kPlain };

// The files of the image under the names of tree, in name order. present is false (and
// files empty) when the image has no such tree.
std::optional<Problem> ListImageTree(const std::string& imagePath, ImageTree tree, std::vector<TreeFile>& files,
                                     bool& present);

// Where the file at path inside an image (UTF-8, '/' between folders, as the image's
// names give it) lands below folder: false, with place untouched, for a path that names
// no file strictly inside folder (empty, absolute, climbing out with "..", or naming the
// folder itself, "a/.." say).
bool ImageFilePlace(const std::filesystem::path& folder, const std::string& path,
                    std::filesystem::path& place);

// Takes every file out of the image at imagePath through its Joliet names, the names
// Windows reads, into folder (which exists), keeping the relative paths and times; an
// entry that would land outside folder is refused. The bytes unpacked go to progress as
// they come, and its false answer stops the work (a problem of severity kStopped).
// Nothing, or what failed.
std::optional<Problem> ExtractDiscImage(const std::string& imagePath, const std::string& folder,
                                        Reporter& progress);

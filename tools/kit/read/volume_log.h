// What the volume stream read of each volume, and what the set's sizes say when the data
// runs out. The stream reads a volume to its end before it opens the next, so every
// volume before the current one was read whole; counting the bytes of each read gives the
// set's sizes as they were met, on a disc that is changed for each volume as well as in a
// folder or an image. The log sits around whatever volume source the reader would use
// (files, an image, memory) while one reader host has its archive open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/volume_stream.h"

struct LoggedVolume {
  std::string path;    // as opened (the reader's form)
  uint64_t bytes = 0;  // read from it so far
  bool ended = false;  // read to its end
};

class VolumeLog {
 public:
  // From now on the stream reads through this log, around the source it had. REQUIRES: no
  // stream open. While another log is installed this one logs nothing (its Volumes() stay
  // empty), and only Opens() and Inner() serve.
  VolumeLog();
  // Gives the stream its own source back. REQUIRES: no stream open.
  ~VolumeLog();
  VolumeLog(const VolumeLog&) = delete;
  VolumeLog& operator=(const VolumeLog&) = delete;

  // The source the log sits around: for reading other files beside the volumes.
  const VolumeSource& Inner() const { return *inner_; }
  // The volumes opened, in the order of the chain (the first is volume 1).
  const std::vector<LoggedVolume>& Volumes() const { return volumes_; }
  // Whether a file opens at path through the inner source (opened and closed again).
  bool Opens(const std::string& path) const;

  // Used by the wrapping source.
  void Opened(platform::FileHandle handle, const char* path);
  void Read(platform::FileHandle handle, int32_t got);

 private:
  const VolumeSource* inner_;
  bool installed_;
  std::vector<LoggedVolume> volumes_;
  platform::FileHandle current_ = platform::kFileError;
};

// What the sizes of a set say when the stream wanted volume `wanted` (2 or more) and no
// file of that name opens, volumes 1 .. wanted - 1 having been read whole. Every volume of
// a set but its last holds the same number of bytes (the writer fills each to the volume
// size): the full size is the one most volumes have (the larger on a tie), a volume before
// the last that is shorter was cut, and a last volume found that is full is one after
// which the set goes on.
struct SetDiagnosis {
  enum Kind {
    kMissing,    // volume `volume` is missing: a later one is there, or the last found is full
    kCutShort,   // volume `volume`, before the last, is shorter than the others
    kRunsPast,   // the data runs past the end of volume `volume`, the last found: it is cut
                 // short or the data before it is damaged (or, for a set of one, its next
                 // volume is missing)
  };
  Kind kind = kMissing;
  int32_t volume = 0;   // the volume named, 1-based
  uint64_t full = 0;    // the length of the set's full volumes (kCutShort)
};
// The size most of sizes have, the larger on a tie.
uint64_t FullSize(const std::vector<uint64_t>& sizes);
// sizes: of volumes 1 .. wanted - 1; laterFound: a volume after `wanted` opens.
SetDiagnosis DiagnoseSetEnd(const std::vector<uint64_t>& sizes, bool laterFound);
// Of volumes read whole (sizes), the first of the first nonLast (those known not to be the
// set's last) that is shorter than the full size, 1-based; 0 when there is none.
// When the decoder fails inside a set, the volume that was cut.
int32_t ShortVolume(const std::vector<uint64_t>& sizes, size_t nonLast);

// The bytes of the volume the stream stands in that it has not delivered: those left in
// its buffer and those still in the file, which is read to its end to count them. Called
// once the last entry of the table is decoded, when the stream has delivered exactly the
// bytes the writer put down (it pads the coded data only as far as the decoder's register
// reads ahead), so any byte counted is no part of the archive. 0 when the stream failed.
// REQUIRES: nothing more is decoded from the stream.
uint64_t ReadRestOfVolume();

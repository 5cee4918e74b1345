// Disc images in a build without libarchive (the Windows build): an image is recognised by
// its mark, so that it is named as such, but not read.
#include "tools/kit/read/disc_image.h"

DiscImage::~DiscImage() = default;  // never serves volumes

bool DiscImage::Open(const std::string& path) {
  path_ = path;
  files_.clear();
  problem_ = "a disc image, which this build of qarc does not read";
  return false;
}

void DiscImage::ServeVolumes() {}

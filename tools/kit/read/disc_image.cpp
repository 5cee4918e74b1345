// What every build knows of disc images, with or without the library that reads them:
// their mark, and the lookup of a file by its path inside. Reading the directory and the
// files is in disc_image_libarchive.cpp, or refused in disc_image_absent.cpp.
#include "tools/kit/read/disc_image.h"

#include <cstring>
#include <fstream>

#include "tools/kit/files.h"

namespace {

// The ISO 9660 primary volume descriptor: sector 16 (of 2048 bytes), type byte, "CD001".
constexpr std::streamoff kDescriptorMarkAt = 16 * 2048 + 1;

}  // namespace

bool DiscImage::LooksLikeImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char mark[5] = {};
  return in.seekg(kDescriptorMarkAt) && in.read(mark, sizeof mark) &&
         std::memcmp(mark, "CD001", sizeof mark) == 0;
}

std::string DiscImage::Normalised(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
  while (!path.empty() && path[0] == '/') path.erase(0, 1);
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

const ImageFile* DiscImage::Find(const std::string& path) const {
  const std::string wanted = Normalised(path);
  const ImageFile* alike = nullptr;
  int alikeCount = 0;
  for (const ImageFile& file : files_) {
    if (file.path == wanted) return &file;
    if (SameNameIgnoringCase(file.path, wanted)) {
      alike = &file;
      ++alikeCount;
    }
  }
  return alikeCount == 1 ? alike : nullptr;
}

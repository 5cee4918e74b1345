// What every build knows of disc images, with or without the library that reads them:
// their mark, and the lookup of a file by its path inside. Reading the directory and the
// files is in disc_image_libarchive.cpp, or refused in disc_image_absent.cpp.
#include "tools/kit/read/disc_image.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "tools/kit/files.h"

namespace {

// The ISO 9660 primary volume descriptor: sector 16 (of 2048 bytes), type byte, "CD001".
constexpr std::streamoff kDescriptorAt = 16 * 2048;
constexpr std::streamoff kDescriptorMarkAt = kDescriptorAt + 1;
// In the primary descriptor: the volume space size (blocks, 32-bit little-endian, then
// the same big-endian) and the logical block size (16-bit little-endian, then big-endian).
constexpr std::streamoff kVolumeBlocksAt = 80;
constexpr std::streamoff kBlockBytesAt = 128;

uint32_t LittleEndian(const unsigned char* bytes, int width) {
  uint32_t value = 0;
  for (int k = width - 1; k >= 0; --k) value = (value << 8) | bytes[k];
  return value;
}

// The bytes the primary descriptor says the image holds; 0 when it cannot be read.
uint64_t DeclaredImageBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char descriptor[kBlockBytesAt + 4] = {};
  if (!in.seekg(kDescriptorAt) || !in.read(reinterpret_cast<char*>(descriptor), sizeof descriptor)) return 0;
  if (descriptor[0] != 1 || std::memcmp(descriptor + 1, "CD001", 5) != 0) return 0;
  return static_cast<uint64_t>(LittleEndian(descriptor + kVolumeBlocksAt, 4)) *
         LittleEndian(descriptor + kBlockBytesAt, 2);
}

}  // namespace

bool DiscImage::LooksLikeImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char mark[5] = {};
  return in.seekg(kDescriptorMarkAt) && in.read(mark, sizeof mark) &&
         std::memcmp(mark, "CD001", sizeof mark) == 0;
}

bool DiscImage::CutShort(const std::string& path) {
  const uint64_t declared = DeclaredImageBytes(path);
  std::error_code code;
  const uint64_t size = std::filesystem::file_size(std::filesystem::path(path), code);
  return !code && declared > size;
}

uint64_t DiscImage::BytesPastTheEnd(const std::string& path) {
  const uint64_t declared = DeclaredImageBytes(path);
  std::error_code code;
  const uint64_t size = std::filesystem::file_size(std::filesystem::path(path), code);
  return code || declared == 0 || size <= declared ? 0 : size - declared;
}

std::string DiscImage::CutBeforeDescriptors(const std::string& path) {
  std::error_code code;
  const uint64_t size = std::filesystem::file_size(std::filesystem::path(path), code);
  constexpr uint64_t kMarkEnd = static_cast<uint64_t>(kDescriptorMarkAt) + 5;
  if (code || size >= kMarkEnd) return "";
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool zeros = size > 0;
  std::ifstream in(path, std::ios::binary);
  for (char c; zeros && in.get(c);) zeros = c == '\0';
  if (extension != ".iso" && !zeros) return "";
  return "not an archive of this kind, and too short for a disc image: " + std::to_string(size) +
         " bytes, where an image's volume descriptors begin at byte " + std::to_string(kDescriptorAt) +
         " (an image cut short?)";
}

std::string DiscImage::Damage(const std::string& path, const std::string& libraryWords) {
  if (CutShort(path)) return kCutShort;
  return "damaged disc image: " + libraryWords;
}

std::string DiscImage::Normalised(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
  while (!path.empty() && path[0] == '/') path.erase(0, 1);
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

bool DiscImage::HoldsFolder(const std::string& path) const {
  const std::string folder = Normalised(path);
  if (folder.empty()) return !files_.empty();
  for (const ImageFile& file : files_) {
    if (file.path.size() <= folder.size() || file.path[folder.size()] != '/') continue;
    if (SameNameIgnoringCase(file.path.substr(0, folder.size()), folder)) return true;
  }
  return false;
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

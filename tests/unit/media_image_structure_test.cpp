// The check of an image's own structures over images whose numbers agree in both byte
// orders but point where no sound image does: a folder that reuses another's records, a
// folder or a path table larger than the image. Each must end in a fault that names it,
// never in a walk without end or a read outside the image. (The fields a damaged image
// gets wrong one at a time are the rows of the media command test.)
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_support.h"
#include "tools/kit/media/image_structure.h"
#include "tools/kit/media/image_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kSector = 2048;
constexpr size_t kPrimary = 16 * kSector;

uint32_t Little32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Writes value into the both-endian field of 4 bytes at, both halves alike.
void PutBoth32(Bytes& b, size_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k) {
    b[at + k] = static_cast<uint8_t>(value >> (8 * k));
    b[at + 7 - k] = static_cast<uint8_t>(value >> (8 * k));
  }
}

// The offset of the primary tree's root record named name ("DOCS").
size_t RootRecord(const Bytes& image, const std::string& name) {
  const size_t root = Little32(image, kPrimary + 156 + 2) * kSector;
  const size_t end = root + Little32(image, kPrimary + 156 + 10);
  for (size_t at = root; at < end && image[at] != 0; at += image[at])
    if (std::string(reinterpret_cast<const char*>(&image[at + 33]), image[at + 32]) == name) return at;
  ADD_FAILURE() << "no record " << name;
  return 0;
}

std::string Check(const Bytes& image) {
  return CheckImageStructure(image.size(), [&image](uint64_t offset, size_t size, uint8_t* out) {
    if (offset > image.size() || image.size() - offset < size) return false;
    std::memcpy(out, image.data() + offset, size);
    return true;
  });
}

void WriteBytes(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An image of three files, one folder inside another, as qarc media writes it.
Bytes SoundImage(const testsupport::TempDir& dir) {
  const std::vector<std::string> files = {"setup.exe", "Docs/a.txt", "Docs/Inner/b.txt"};
  for (const std::string& file : files) {
    std::filesystem::create_directories(dir.Native("disc/" + file).parent_path());
    WriteBytes(dir.Native("disc/" + file), file);
  }
  const std::string path = dir.Native("disc.iso").string();
  EXPECT_FALSE(WriteDiscImage(dir.Native("disc").string(), files, "TEST", path).has_value());
  return ReadBytes(dir.Native("disc.iso"));
}

TEST(ImageStructure, StructuresPointingWhereNoSoundImageDoesEndInAFault) {
  testsupport::TempDir dir;
  const Bytes sound = SoundImage(dir);
  ASSERT_GT(sound.size(), 17 * kSector);
  EXPECT_EQ(Check(sound), "");
  const uint32_t rootExtent = Little32(sound, kPrimary + 156 + 2);
  const struct {
    const char* name;
    void (*edit)(Bytes& image, uint32_t rootExtent);
    const char* words;
  } cases[] = {
      {"folder_reusing_the_root", [](Bytes& b, uint32_t root) { PutBoth32(b, RootRecord(b, "DOCS") + 2, root); },
       "/DOCS: a folder whose records another one uses"},
      {"folder_larger_than_the_image",
       [](Bytes& b, uint32_t) { PutBoth32(b, RootRecord(b, "DOCS") + 10, 0x7FFFF800); }, "lies outside the image"},
      {"path_table_larger_than_the_image", [](Bytes& b, uint32_t) { PutBoth32(b, kPrimary + 132, 0x00FFFFFF); },
       "the L path table: lies outside the image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image = sound;
    c.edit(image, rootExtent);
    EXPECT_NE(Check(image).find(c.words), std::string::npos) << Check(image);
  }
}

}  // namespace

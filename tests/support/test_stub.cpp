/*
 * Builds a minimal PE32 image byte by byte, so that its tests need no program file on disk.
 * BaseImage lays out the headers and two sections, the second with an empty resource tree.
 * BuildTestStub collects bitmaps, a string block, an icon with its group and a manifest, and has
 * pe::ReplaceResources put them in that tree. On request it then appends a third section by hand,
 * which means correcting the headers that the earlier steps wrote.
 */
#include "tests/support/test_stub.h"

#include "tools/pe/pe_resources.h"

namespace {

// Writes little-endian over bytes that already exist; the vector is not grown, so at + 1 must lie
// inside it.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The PE signature (4 bytes) and the file header (20) precede the optional header of 224 bytes, so
// the section table starts at 0x40 + 24 + 224 = 0x138.
constexpr size_t kPe = 0x40, kOptional = kPe + 24, kSections = kOptional + 224;

// Size serves as both virtual and raw size. Name bytes past the text are not written, so the
// 40-byte slot must already be zero.
void Section(std::vector<uint8_t>& b, int index, const char* name, uint32_t rva, uint32_t raw,
             uint32_t size, uint32_t characteristics) {
  const size_t at = kSections + 40 * static_cast<size_t>(index);
  for (int i = 0; name[i] && i < 8; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(name[i]);
  Put32(b, at + 8, size);
  Put32(b, at + 12, rva);
  Put32(b, at + 16, size);
  Put32(b, at + 20, raw);
  Put32(b, at + 36, characteristics);
}

// Headers, .text at 0x1000 and an empty resource tree in .rsrc at 0x2000 (the last).
std::vector<uint8_t> BaseImage() {
  std::vector<uint8_t> b(0x800, 0);
  b[0] = 'M', b[1] = 'Z';
  Put32(b, 0x3C, kPe);
  Put32(b, kPe, 0x00004550);
  Put16(b, kPe + 4, 0x14C);
  Put16(b, kPe + 6, 2);
  Put16(b, kPe + 20, 224);
  Put16(b, kPe + 22, 0x0102);
  Put16(b, kOptional, 0x10B);
  Put32(b, kOptional + 4, 0x200);      // code
  Put32(b, kOptional + 16, 0x1000);    // entry point
  Put32(b, kOptional + 20, 0x1000);
  Put32(b, kOptional + 28, 0x400000);  // image base
  Put32(b, kOptional + 32, 0x1000);
  Put32(b, kOptional + 36, 0x200);
  Put16(b, kOptional + 40, 4);
  Put16(b, kOptional + 48, 4);
  Put32(b, kOptional + 56, 0x3000);    // size of image
  Put32(b, kOptional + 60, 0x400);     // size of headers
  Put16(b, kOptional + 68, 2);         // windowed
  Put32(b, kOptional + 72, 0x100000);
  Put32(b, kOptional + 76, 0x1000);
  Put32(b, kOptional + 80, 0x100000);
  Put32(b, kOptional + 84, 0x1000);
  Put32(b, kOptional + 92, 16);
  // Data directories start at offset 96 with 8 bytes each, so index 2, the resources, is at + 16.
  // The 16 zero bytes at file offset 0x600 are a directory with no entries.
  Put32(b, kOptional + 96 + 16, 0x2000);  // resource directory
  Put32(b, kOptional + 96 + 20, 16);
  Section(b, 0, ".text", 0x1000, 0x400, 0x200, 0x60000020);
  Section(b, 1, ".rsrc", 0x2000, 0x600, 0x200, 0x40000040);
  for (size_t i = 0x400; i < 0x600; ++i) b[i] = 0xC3;
  return b;
}

std::vector<uint8_t> StringBlock(const std::u16string& first) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 16; ++i) {
    // Block 1 holds string ids 0 to 15, so slot 1 is string 1; the other slots are bare zero
    // lengths.
    const std::u16string text = i == 1 ? first : u"";
    data.push_back(static_cast<uint8_t>(text.size()));
    // The length's high byte is fixed at zero, so the text must stay under 256 units.
    data.push_back(0);
    for (const char16_t c : text) {
      data.push_back(static_cast<uint8_t>(c));
      data.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  return data;
}

}  // namespace

std::vector<uint8_t> TestBitmap(int width, int height, uint8_t index) {
  // Rows are padded to 4 bytes: width 150 gives (600 + 31) / 32 * 4 = 76.
  const size_t stride = (static_cast<size_t>(width) * 4 + 31) / 32 * 4;
  std::vector<uint8_t> dib(40 + 64 + stride * static_cast<size_t>(height), 0);
  Put32(dib, 0, 40);
  Put32(dib, 4, static_cast<uint32_t>(width));
  Put32(dib, 8, static_cast<uint32_t>(height));
  Put16(dib, 12, 1);
  Put16(dib, 14, 4);
  Put32(dib, 32, 16);
  for (int i = 0; i < 16; ++i) dib[40 + 4 * static_cast<size_t>(i)] = static_cast<uint8_t>(i * 16);
  // Two pixels share a byte, so index must be 0 to 15: 4 fills with 0x44.
  for (size_t i = 40 + 64; i < dib.size(); ++i) dib[i] = static_cast<uint8_t>(index << 4 | index);
  return dib;
}

std::vector<uint8_t> BuildTestStub(bool resourcesLast) {
  std::vector<pe::Resource> resources;
  pe::Put(resources, pe::kTypeBitmap, 101, TestBitmap(150, 49, 15));
  pe::Put(resources, pe::kTypeBitmap, 102, TestBitmap(73, 85, 4));
  pe::Put(resources, pe::kTypeString, 1, StringBlock(u"Please wait ..."));
  std::vector<uint8_t> icon = TestBitmap(32, 64, 1);  // colour and mask rows, as in an icon
  pe::Put(resources, pe::kTypeIcon, 1, icon);
  std::vector<uint8_t> group = {0, 0, 1, 0, 1, 0, 32, 32, 16, 0, 1, 0, 4, 0};
  for (int i = 0; i < 4; ++i) group.push_back(static_cast<uint8_t>(icon.size() >> (8 * i)));
  // This id must match the icon resource added above.
  group.push_back(1);
  group.push_back(0);
  pe::Put(resources, pe::kTypeGroupIcon, 128, group);
  const std::string manifest = "<assembly manifestVersion=\"1.0\"/>";
  pe::Put(resources, 24, 1, std::vector<uint8_t>(manifest.begin(), manifest.end()));
  std::vector<uint8_t> image;
  // Callers get an empty vector when the resources cannot be placed.
  if (!pe::ReplaceResources(BaseImage(), resources, image).empty()) return {};
  if (resourcesLast) return image;
  // A data section after the resources: the next free address and file place.
  const uint32_t rva = 0x1000 * ((static_cast<uint32_t>(image[kOptional + 56]) |
                                  (static_cast<uint32_t>(image[kOptional + 57]) << 8) |
                                  (static_cast<uint32_t>(image[kOptional + 58]) << 16)) / 0x1000);
  // Taken before the data is appended, so it is the offset where that data will start.
  const uint32_t raw = static_cast<uint32_t>(image.size());
  Section(image, 2, ".data", rva, raw, 0x200, 0xC0000040);
  Put16(image, kPe + 6, 3);
  Put32(image, kOptional + 56, rva + 0x1000);
  for (int i = 0; i < 0x200; ++i) image.push_back(static_cast<uint8_t>(i * 7));
  // Comes last because the checksum covers the headers and data changed above.
  Put32(image, kOptional + 64, pe::ComputeChecksum(image));
  return image;
}

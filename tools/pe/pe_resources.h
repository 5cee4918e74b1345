// Reading and rewriting the resources of a 32-bit Windows program file, for branding a
// copy of setup.exe: the resource tree is read out of the file, changed in memory and
// written back as a new resource section. Never linked into setup.exe. Failures come back
// as a message, never as an exception.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pe {

// A resource type, name or language: a number, or (isText) a UTF-16 name.
struct ResourceId {
  bool isText = false;
  uint16_t number = 0;
  std::u16string text;

  static ResourceId Number(uint16_t value) { return ResourceId{false, value, {}}; }
  bool operator==(const ResourceId& other) const {
    return isText == other.isText && (isText ? text == other.text : number == other.number);
  }
};

struct Resource {
  ResourceId type;
  ResourceId name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

inline constexpr uint16_t kTypeIcon = 3;
inline constexpr uint16_t kTypeBitmap = 2;
inline constexpr uint16_t kTypeString = 6;
inline constexpr uint16_t kTypeGroupIcon = 14;
inline constexpr uint16_t kLanguageEnglishUs = 0x409;

// What the loader needs of the file, as found in its headers.
struct ImageInfo {
  uint16_t machine = 0;
  uint16_t magic = 0;       // 0x10B for a 32-bit image
  uint16_t subsystem = 0;   // 2: a windowed program
  uint32_t checksum = 0;
  uint32_t sizeOfImage = 0;
  int resourceSection = -1;  // index of the section that holds the resource tree
  int sectionCount = 0;
  // Where a signature could be: the file offsets of the checksum field and of the
  // certificate table's directory entry (address and size), and the table itself, which
  // is given by file offset, not by address (0 and 0: the file is not signed).
  size_t checksumOffset = 0, certificateEntryOffset = 0;
  uint32_t certificateTable = 0, certificateTableSize = 0;
};

// Reads the headers; "" or why bytes is not a 32-bit PE file that can be read.
std::string ReadImageInfo(const std::vector<uint8_t>& bytes, ImageInfo& info);

// Every resource of the file, in the tree's order; "" or why they cannot be read.
std::string ReadResources(const std::vector<uint8_t>& bytes, std::vector<Resource>& out);

// The file with its resource tree replaced by resources: the tree is laid out anew in a
// section of its own, which takes the place of the old one when that is the last section
// and is added after the last section otherwise (the old one then stays, unreferenced).
// SizeOfImage, the data directory, the initialised-data size and the header checksum are
// brought up to date. "" or why the file cannot take it (no room for one more section
// header, data after the last section that is not the symbol table).
std::string ReplaceResources(const std::vector<uint8_t>& bytes,
                             const std::vector<Resource>& resources,
                             std::vector<uint8_t>& out);

// The header checksum as the loader's image-checking function computes it: the file's
// 16-bit words summed with the carry folded back, the checksum field counted as zero,
// plus the file's length.
uint32_t ComputeChecksum(const std::vector<uint8_t>& bytes);

// The resource of this type and name (any language), or null.
Resource* Find(std::vector<Resource>& resources, uint16_t type, uint16_t name);
const Resource* Find(const std::vector<Resource>& resources, uint16_t type, uint16_t name);

// Puts data in place of the resource type/name (keeping its language and code page), or
// adds it in US English when there is none.
void Put(std::vector<Resource>& resources, uint16_t type, uint16_t name,
         std::vector<uint8_t> data);

// String id of a string table: block id / 16 + 1 holds 16 counted UTF-16 strings.
// Sets string id in the block (made when missing), keeping the other 15.
void PutString(std::vector<Resource>& resources, uint16_t id, const std::u16string& text);
// String id, or false when there is none (or the block is malformed).
bool GetString(const std::vector<Resource>& resources, uint16_t id, std::u16string& text);

// Replaces icon group groupName with the images of an .ico file: the group's old images
// go, the new ones get the lowest free icon numbers. "" or why ico is not an icon file.
std::string PutIconGroup(std::vector<Resource>& resources, uint16_t groupName,
                         const std::vector<uint8_t>& ico);

}  // namespace pe

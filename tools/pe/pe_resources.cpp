#include "tools/pe/pe_resources.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace pe {

namespace {

uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void Set16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void Append16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}
// The same without wrapping, for addresses that a damaged header can put near 4 GB.
uint64_t AlignUp64(uint64_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

struct Section {
  uint32_t virtualSize, virtualAddress, rawSize, rawOffset, characteristics;
};

// Where a section's span in memory ends: its address and the larger of its sizes.
uint64_t SpanEnd(const Section& s) { return uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.rawSize); }
constexpr uint64_t kAddressLimit = uint64_t{1} << 32;

// The places of the headers, checked against the file's length.
struct Layout {
  size_t peOffset = 0;        // "PE\0\0"
  size_t optionalOffset = 0;  // the optional header
  size_t sectionTable = 0;
  uint32_t sizeOfHeaders = 0, sectionAlignment = 0, fileAlignment = 0, directoryCount = 0;
  std::vector<Section> sections;
};

constexpr size_t kChecksumField = 64;        // in the optional header
constexpr size_t kDirectories = 96;          // data directory array, 8 bytes each
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kSecurityDirectory = 4;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kInitializedData = 0x40;
constexpr uint32_t kMaxFileAlignment = 0x10000;

std::string ReadLayout(const std::vector<uint8_t>& b, Layout& out) {
  if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return "not a Windows program (no MZ header)";
  out.peOffset = Get32(b, 0x3C);
  if (out.peOffset > b.size() || b.size() - out.peOffset < 24 + kDirectories ||
      Get32(b, out.peOffset) != 0x00004550)
    return "not a Windows program (no PE header)";
  const uint16_t sectionCount = Get16(b, out.peOffset + 6);
  const uint16_t optionalSize = Get16(b, out.peOffset + 20);
  out.optionalOffset = out.peOffset + 24;
  if (Get16(b, out.optionalOffset) != 0x10B) return "not a 32-bit Windows program";
  if (optionalSize < kDirectories) return "the optional header is too short";
  out.sectionAlignment = Get32(b, out.optionalOffset + 32);
  out.fileAlignment = Get32(b, out.optionalOffset + 36);
  out.sizeOfHeaders = Get32(b, out.optionalOffset + 60);
  out.directoryCount = Get32(b, out.optionalOffset + 92);
  if (out.directoryCount > (optionalSize - kDirectories) / 8)
    out.directoryCount = static_cast<uint32_t>((optionalSize - kDirectories) / 8);
  if (out.fileAlignment == 0 || out.sectionAlignment == 0 ||
      (out.fileAlignment & (out.fileAlignment - 1)) != 0 ||
      (out.sectionAlignment & (out.sectionAlignment - 1)) != 0)
    return "the section alignments are not powers of two";
  out.sectionTable = out.optionalOffset + optionalSize;
  if (out.sectionTable + kSectionHeaderSize * sectionCount > b.size())
    return "the section table runs past the end of the file";
  if (out.sizeOfHeaders > b.size() || out.sizeOfHeaders < out.sectionTable + kSectionHeaderSize * sectionCount)
    return "the size of the headers does not fit the file";
  for (size_t i = 0; i < sectionCount; ++i) {
    const size_t at = out.sectionTable + kSectionHeaderSize * i;
    Section s{Get32(b, at + 8), Get32(b, at + 12), Get32(b, at + 16), Get32(b, at + 20),
              Get32(b, at + 36)};
    if (s.rawSize != 0 && (s.rawOffset > b.size() || b.size() - s.rawOffset < s.rawSize))
      return "a section runs past the end of the file";
    out.sections.push_back(s);
  }
  return "";
}

// The file offset of count bytes at rva, or false when they are not all in one section's
// data in the file.
bool RvaToOffset(const Layout& layout, uint32_t rva, uint32_t count, size_t& offset) {
  for (const Section& s : layout.sections) {
    if (rva < s.virtualAddress) continue;
    const uint64_t into = rva - s.virtualAddress;
    if (into + count > s.rawSize) continue;
    offset = s.rawOffset + into;
    return true;
  }
  return false;
}

int SectionHolding(const Layout& layout, uint32_t rva) {
  for (size_t i = 0; i < layout.sections.size(); ++i) {
    const Section& s = layout.sections[i];
    const uint32_t span = std::max(s.virtualSize, s.rawSize);
    if (rva >= s.virtualAddress && rva - s.virtualAddress < span) return static_cast<int>(i);
  }
  return -1;
}

// Walks the three levels of the tree (type, name, language) below the directory at
// offset dir of the tree that starts at base in the file (size bytes).
struct TreeReader {
  const std::vector<uint8_t>& b;
  const Layout& layout;
  size_t base, size;
  std::vector<Resource>& out;
  std::string problem;
  // A tree reaches each directory once, and its data never add up to more than the file:
  // a directory reached again (a loop, or a branch shared by many entries) or data
  // counted over and over would make a small file take unbounded time and memory.
  std::set<size_t> directoriesSeen;
  size_t dataBytes = 0;

  bool ReadId(uint32_t field, ResourceId& id) {
    if ((field & 0x80000000u) == 0) {
      id = ResourceId::Number(static_cast<uint16_t>(field));
      return true;
    }
    const size_t at = field & 0x7FFFFFFFu;
    if (at + 2 > size) return false;
    const size_t length = Get16(b, base + at);
    if (at + 2 + 2 * length > size) return false;
    id.isText = true;
    id.text.clear();
    for (size_t i = 0; i < length; ++i) id.text.push_back(static_cast<char16_t>(Get16(b, base + at + 2 + 2 * i)));
    return true;
  }

  bool Walk(size_t dir, int level, Resource& path) {
    if (!directoriesSeen.insert(dir).second || dir + 16 > size) return Fail("the resource tree is damaged");
    const size_t count = size_t{Get16(b, base + dir + 12)} + Get16(b, base + dir + 14);
    if (dir + 16 + 8 * count > size) return Fail("the resource tree is damaged");
    for (size_t i = 0; i < count; ++i) {
      const size_t entry = base + dir + 16 + 8 * i;
      ResourceId id;
      if (!ReadId(Get32(b, entry), id)) return Fail("a resource name is damaged");
      const uint32_t target = Get32(b, entry + 4);
      const bool isDirectory = (target & 0x80000000u) != 0;
      if (isDirectory != (level < 2)) return Fail("the resource tree is not three levels deep");
      if (level == 0) path.type = id;
      if (level == 1) path.name = id;
      if (level < 2) {
        if (!Walk(target & 0x7FFFFFFFu, level + 1, path)) return false;
        continue;
      }
      if (id.isText) return Fail("a resource language is not a number");
      if (size_t{target} + 16 > size) return Fail("a resource entry is damaged");
      const uint32_t rva = Get32(b, base + target), length = Get32(b, base + target + 4);
      size_t offset = 0;
      if (!RvaToOffset(layout, rva, length, offset)) return Fail("a resource's data lies outside the file");
      dataBytes += length;
      if (dataBytes > b.size()) return Fail("the resource tree is damaged");
      Resource resource = path;
      resource.language = id.number;
      resource.codePage = Get32(b, base + target + 8);
      resource.data.assign(b.begin() + static_cast<std::ptrdiff_t>(offset),
                           b.begin() + static_cast<std::ptrdiff_t>(offset + length));
      out.push_back(std::move(resource));
    }
    return true;
  }

  bool Fail(const char* text) {
    problem = text;
    return false;
  }
};

bool IdLess(const ResourceId& a, const ResourceId& b) {
  if (a.isText != b.isText) return a.isText;  // names before numbers
  return a.isText ? a.text < b.text : a.number < b.number;
}

// The resources grouped as the tree holds them, in the order the loader's binary search
// expects.
struct Tree {
  struct Name {
    ResourceId id;
    std::vector<const Resource*> languages;
  };
  struct Type {
    ResourceId id;
    std::vector<Name> names;
  };
  std::vector<Type> types;
};

Tree Group(const std::vector<Resource>& resources) {
  Tree tree;
  for (const Resource& r : resources) {
    auto type = std::find_if(tree.types.begin(), tree.types.end(),
                             [&](const Tree::Type& t) { return t.id == r.type; });
    if (type == tree.types.end()) type = tree.types.insert(tree.types.end(), {r.type, {}});
    auto name = std::find_if(type->names.begin(), type->names.end(),
                             [&](const Tree::Name& n) { return n.id == r.name; });
    if (name == type->names.end()) name = type->names.insert(type->names.end(), {r.name, {}});
    name->languages.push_back(&r);
  }
  for (Tree::Type& type : tree.types) {
    for (Tree::Name& name : type.names)
      std::stable_sort(name.languages.begin(), name.languages.end(),
                       [](const Resource* a, const Resource* b) { return a->language < b->language; });
    std::stable_sort(type.names.begin(), type.names.end(),
                     [](const Tree::Name& a, const Tree::Name& b) { return IdLess(a.id, b.id); });
  }
  std::stable_sort(tree.types.begin(), tree.types.end(),
                   [](const Tree::Type& a, const Tree::Type& b) { return IdLess(a.id, b.id); });
  return tree;
}

// The section's bytes for the tree at rva: the directories, then the data entries, then
// the names, then the data, each piece of data on an 8-byte boundary.
std::vector<uint8_t> LayOut(const Tree& tree, uint32_t rva) {
  size_t directories = 16 + 8 * tree.types.size(), dataEntries = 0;
  for (const Tree::Type& type : tree.types) {
    directories += 16 + 8 * type.names.size();
    for (const Tree::Name& name : type.names) {
      directories += 16 + 8 * name.languages.size();
      dataEntries += 16 * name.languages.size();
    }
  }
  std::vector<uint8_t> out(directories + dataEntries, 0);
  size_t nextDirectory = 0, nextEntry = directories;
  std::vector<std::pair<size_t, const ResourceId*>> namesToWrite;  // field, id
  std::vector<std::pair<size_t, const Resource*>> dataToWrite;     // data entry, resource

  auto directory = [&](size_t count, size_t namedCount) {
    const size_t at = nextDirectory;
    Set16(out, at + 12, static_cast<uint32_t>(namedCount));
    Set16(out, at + 14, static_cast<uint32_t>(count - namedCount));
    nextDirectory += 16 + 8 * count;
    return at;
  };
  auto idField = [&](size_t field, const ResourceId& id) {
    if (id.isText) namesToWrite.emplace_back(field, &id);
    else Set32(out, field, id.number);
  };
  auto namedCount = [](const auto& list) {
    return static_cast<size_t>(std::count_if(list.begin(), list.end(), [](const auto& x) { return x.id.isText; }));
  };

  const size_t root = directory(tree.types.size(), namedCount(tree.types));
  for (size_t t = 0; t < tree.types.size(); ++t) {
    const Tree::Type& type = tree.types[t];
    const size_t typeDir = directory(type.names.size(), namedCount(type.names));
    idField(root + 16 + 8 * t, type.id);
    Set32(out, root + 16 + 8 * t + 4, 0x80000000u | static_cast<uint32_t>(typeDir));
    for (size_t n = 0; n < type.names.size(); ++n) {
      const Tree::Name& name = type.names[n];
      const size_t nameDir = directory(name.languages.size(), 0);
      idField(typeDir + 16 + 8 * n, name.id);
      Set32(out, typeDir + 16 + 8 * n + 4, 0x80000000u | static_cast<uint32_t>(nameDir));
      for (size_t l = 0; l < name.languages.size(); ++l) {
        Set32(out, nameDir + 16 + 8 * l, name.languages[l]->language);
        Set32(out, nameDir + 16 + 8 * l + 4, static_cast<uint32_t>(nextEntry));
        dataToWrite.emplace_back(nextEntry, name.languages[l]);
        nextEntry += 16;
      }
    }
  }
  for (const auto& [field, id] : namesToWrite) {
    Set32(out, field, 0x80000000u | static_cast<uint32_t>(out.size()));
    Append16(out, static_cast<uint32_t>(id->text.size()));
    for (const char16_t c : id->text) Append16(out, c);
  }
  for (const auto& [entry, resource] : dataToWrite) {
    out.resize(AlignUp(static_cast<uint32_t>(out.size()), 8), 0);
    Set32(out, entry, rva + static_cast<uint32_t>(out.size()));
    Set32(out, entry + 4, static_cast<uint32_t>(resource->data.size()));
    Set32(out, entry + 8, resource->codePage);
    out.insert(out.end(), resource->data.begin(), resource->data.end());
  }
  return out;
}

bool SectionsOverlap(std::vector<Section> sections) {
  std::sort(sections.begin(), sections.end(),
            [](const Section& a, const Section& b) { return a.virtualAddress < b.virtualAddress; });
  for (size_t i = 1; i < sections.size(); ++i)
    if (SpanEnd(sections[i - 1]) > sections[i].virtualAddress) return true;
  return false;
}

bool AllZero(const std::vector<uint8_t>& b, size_t from, size_t to) {
  return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from),
                     b.begin() + static_cast<std::ptrdiff_t>(to), [](uint8_t x) { return x == 0; });
}

}  // namespace

std::string ReadImageInfo(const std::vector<uint8_t>& bytes, ImageInfo& info) {
  Layout layout;
  const std::string problem = ReadLayout(bytes, layout);
  if (!problem.empty()) return problem;
  info.machine = Get16(bytes, layout.peOffset + 4);
  info.magic = Get16(bytes, layout.optionalOffset);
  info.subsystem = Get16(bytes, layout.optionalOffset + 68);
  info.checksum = Get32(bytes, layout.optionalOffset + kChecksumField);
  info.sizeOfImage = Get32(bytes, layout.optionalOffset + 56);
  info.sectionCount = static_cast<int>(layout.sections.size());
  info.resourceSection = -1;
  info.checksumOffset = layout.optionalOffset + kChecksumField;
  info.certificateEntryOffset = 0;
  info.certificateTable = info.certificateTableSize = 0;
  if (layout.directoryCount > kSecurityDirectory) {
    info.certificateEntryOffset = layout.optionalOffset + kDirectories + 8 * kSecurityDirectory;
    info.certificateTable = Get32(bytes, info.certificateEntryOffset);
    info.certificateTableSize = Get32(bytes, info.certificateEntryOffset + 4);
  }
  if (layout.directoryCount > kResourceDirectory) {
    const uint32_t rva = Get32(bytes, layout.optionalOffset + kDirectories + 8 * kResourceDirectory);
    if (rva != 0) info.resourceSection = SectionHolding(layout, rva);
  }
  return "";
}

std::string ReadResources(const std::vector<uint8_t>& bytes, std::vector<Resource>& out) {
  out.clear();
  Layout layout;
  std::string problem = ReadLayout(bytes, layout);
  if (!problem.empty()) return problem;
  if (layout.directoryCount <= kResourceDirectory) return "the program has no resources";
  const size_t directory = layout.optionalOffset + kDirectories + 8 * kResourceDirectory;
  const uint32_t rva = Get32(bytes, directory), size = Get32(bytes, directory + 4);
  if (rva == 0 || size == 0) return "the program has no resources";
  size_t base = 0;
  if (!RvaToOffset(layout, rva, size, base)) return "the resource tree lies outside the file";
  TreeReader reader{bytes, layout, base, size, out, "", {}, 0};
  Resource path;
  if (!reader.Walk(0, 0, path)) return reader.problem;
  return "";
}

std::string ReplaceResources(const std::vector<uint8_t>& bytes,
                             const std::vector<Resource>& resources,
                             std::vector<uint8_t>& out) {
  Layout layout;
  std::string problem = ReadLayout(bytes, layout);
  if (!problem.empty()) return problem;
  if (layout.directoryCount <= kResourceDirectory) return "the program has no resource directory entry";
  if (layout.directoryCount > kSecurityDirectory &&
      Get32(bytes, layout.optionalOffset + kDirectories + 8 * kSecurityDirectory + 4) != 0)
    return "the program is signed; a changed copy would carry a broken signature";
  if (layout.sections.empty()) return "the program has no sections";
  // The new section starts and ends on the file alignment: one of hundreds of MB (the
  // format allows 64 kB at most) would make the copy that large.
  if (layout.fileAlignment > kMaxFileAlignment) return "the file alignment is larger than 64 kB";
  // The new tree is placed after the last section, or in its place, and found again by
  // its address: sections that overlap in memory (which no loader takes) would let an
  // older section answer for the new tree's addresses.
  if (SectionsOverlap(layout.sections)) return "the sections overlap in memory";
  // The same in the file: data laid over the headers would be written over, or write
  // over, the section table.
  for (const Section& s : layout.sections)
    if (s.rawSize != 0 && s.rawOffset < layout.sizeOfHeaders) return "a section's data overlaps the headers";

  // The end of the sections' data in the file and in memory, and which section is last.
  size_t rawEnd = layout.sizeOfHeaders, lastByAddress = 0;
  for (size_t i = 0; i < layout.sections.size(); ++i) {
    const Section& s = layout.sections[i];
    if (s.rawSize != 0) rawEnd = std::max<size_t>(rawEnd, size_t{s.rawOffset} + s.rawSize);
    if (s.virtualAddress > layout.sections[lastByAddress].virtualAddress) lastByAddress = i;
  }
  // After the sections only the symbol table may follow (with the string table that holds
  // the long section names): it moves behind the new resource section.
  const uint32_t symbols = Get32(bytes, layout.peOffset + 12);
  if (bytes.size() > rawEnd && !(symbols != 0 && symbols >= rawEnd))
    return "the program has data after its last section";

  const uint32_t oldRva = Get32(bytes, layout.optionalOffset + kDirectories + 8 * kResourceDirectory);
  const int resourceSection = oldRva == 0 ? -1 : SectionHolding(layout, oldRva);
  const Section& last = layout.sections[lastByAddress];
  const bool replaceLast = resourceSection == static_cast<int>(lastByAddress) &&
                           last.virtualAddress == oldRva && last.rawSize != 0 &&
                           size_t{last.rawOffset} + last.rawSize == rawEnd;

  const std::vector<uint8_t> symbolTable(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(rawEnd, bytes.size())), bytes.end());
  out.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(rawEnd));
  size_t header = 0;
  uint32_t rva = 0, rawOffset = 0;
  if (replaceLast) {
    header = layout.sectionTable + kSectionHeaderSize * lastByAddress;
    rva = last.virtualAddress;
    rawOffset = last.rawOffset;
    out.resize(rawOffset);
  } else {
    header = layout.sectionTable + kSectionHeaderSize * layout.sections.size();
    if (header + kSectionHeaderSize > layout.sizeOfHeaders || !AllZero(out, header, header + kSectionHeaderSize))
      return "no room for one more section header";
    const uint64_t after = AlignUp64(SpanEnd(last), layout.sectionAlignment);
    if (after >= kAddressLimit) return "no address left for one more section";
    rva = static_cast<uint32_t>(after);
    rawOffset = AlignUp(static_cast<uint32_t>(rawEnd), layout.fileAlignment);
    out.resize(rawOffset, 0);
    static const uint8_t kName[8] = {'.', 'r', 's', 'r', 'c', '2', 0, 0};
    std::copy(kName, kName + 8, out.begin() + static_cast<std::ptrdiff_t>(header));
    Set32(out, header + 36, 0x40000040u);  // initialised data, readable
    Set16(out, layout.peOffset + 6, static_cast<uint32_t>(layout.sections.size() + 1));
  }
  std::vector<uint8_t> section = LayOut(Group(resources), rva);
  const uint32_t treeSize = static_cast<uint32_t>(section.size());
  section.resize(AlignUp(treeSize, layout.fileAlignment), 0);
  out.insert(out.end(), section.begin(), section.end());
  Set32(out, header + 8, treeSize);
  Set32(out, header + 12, rva);
  Set32(out, header + 16, static_cast<uint32_t>(section.size()));
  Set32(out, header + 20, rawOffset);
  if (!symbolTable.empty()) {
    Set32(out, layout.peOffset + 12, static_cast<uint32_t>(out.size() + (symbols - rawEnd)));
    out.insert(out.end(), symbolTable.begin(), symbolTable.end());
  }

  const size_t directory = layout.optionalOffset + kDirectories + 8 * kResourceDirectory;
  Set32(out, directory, rva);
  Set32(out, directory + 4, treeSize);
  // SizeOfImage and SizeOfInitializedData from the section table as it now stands.
  Layout updated;
  problem = ReadLayout(out, updated);
  if (!problem.empty()) return "the rebuilt program does not read back: " + problem;
  uint64_t imageEnd = 0;
  uint32_t initialised = 0;
  for (const Section& s : updated.sections) {
    imageEnd = std::max(imageEnd, AlignUp64(SpanEnd(s), updated.sectionAlignment));
    if (s.characteristics & kInitializedData) initialised += s.rawSize;
  }
  if (imageEnd >= kAddressLimit) return "the sections reach past 4 GB in memory";
  Set32(out, layout.optionalOffset + 56, static_cast<uint32_t>(imageEnd));
  Set32(out, layout.optionalOffset + 8, initialised);
  Set32(out, layout.optionalOffset + kChecksumField, ComputeChecksum(out));
  return "";
}

uint32_t ComputeChecksum(const std::vector<uint8_t>& bytes) {
  size_t checksumAt = SIZE_MAX;
  if (bytes.size() >= 0x40) {
    const size_t pe = Get32(bytes, 0x3C);
    if (pe < bytes.size() && bytes.size() - pe >= 24 + kChecksumField + 4) checksumAt = pe + 24 + kChecksumField;
  }
  uint64_t sum = 0;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    if (i >= checksumAt && i < checksumAt + 4) continue;
    const uint32_t word = bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + bytes.size());
}

Resource* Find(std::vector<Resource>& resources, uint16_t type, uint16_t name) {
  for (Resource& r : resources)
    if (r.type == ResourceId::Number(type) && r.name == ResourceId::Number(name)) return &r;
  return nullptr;
}

const Resource* Find(const std::vector<Resource>& resources, uint16_t type, uint16_t name) {
  for (const Resource& r : resources)
    if (r.type == ResourceId::Number(type) && r.name == ResourceId::Number(name)) return &r;
  return nullptr;
}

void Put(std::vector<Resource>& resources, uint16_t type, uint16_t name, std::vector<uint8_t> data) {
  if (Resource* found = Find(resources, type, name)) {
    found->data = std::move(data);
    return;
  }
  Resource r;
  r.type = ResourceId::Number(type);
  r.name = ResourceId::Number(name);
  r.language = kLanguageEnglishUs;
  r.data = std::move(data);
  resources.push_back(std::move(r));
}

namespace {

// The 16 strings of a string-table block; false when the block is malformed.
bool SplitBlock(const std::vector<uint8_t>& data, std::vector<std::u16string>& strings) {
  strings.assign(16, u"");
  size_t at = 0;
  for (std::u16string& s : strings) {
    if (at + 2 > data.size()) return false;
    const size_t length = Get16(data, at);
    at += 2;
    if (at + 2 * length > data.size()) return false;
    for (size_t i = 0; i < length; ++i) s.push_back(static_cast<char16_t>(Get16(data, at + 2 * i)));
    at += 2 * length;
  }
  return true;
}

}  // namespace

void PutString(std::vector<Resource>& resources, uint16_t id, const std::u16string& text) {
  const uint16_t block = static_cast<uint16_t>(id / 16 + 1);
  std::vector<std::u16string> strings(16);
  if (const Resource* found = Find(resources, kTypeString, block))
    if (!SplitBlock(found->data, strings)) strings.assign(16, u"");
  strings[id % 16] = text;
  std::vector<uint8_t> data;
  for (const std::u16string& s : strings) {
    Append16(data, static_cast<uint32_t>(s.size()));
    for (const char16_t c : s) Append16(data, c);
  }
  Put(resources, kTypeString, block, std::move(data));
}

bool GetString(const std::vector<Resource>& resources, uint16_t id, std::u16string& text) {
  const Resource* found = Find(resources, kTypeString, static_cast<uint16_t>(id / 16 + 1));
  std::vector<std::u16string> strings;
  if (found == nullptr || !SplitBlock(found->data, strings)) return false;
  text = strings[id % 16];
  return !text.empty();
}

std::string PutIconGroup(std::vector<Resource>& resources, uint16_t groupName,
                         const std::vector<uint8_t>& ico) {
  if (ico.size() < 6 || Get16(ico, 0) != 0 || Get16(ico, 2) != 1 || Get16(ico, 4) == 0)
    return "not an icon file (.ico)";
  const size_t count = Get16(ico, 4);
  if (6 + 16 * count > ico.size()) return "the icon file is cut short";
  // The group's old images go first, so that their numbers are free again.
  if (const Resource* group = Find(resources, kTypeGroupIcon, groupName)) {
    const std::vector<uint8_t>& g = group->data;
    const size_t oldCount = g.size() >= 6 ? Get16(g, 4) : 0;
    for (size_t i = 0; i < oldCount && 6 + 14 * i + 14 <= g.size(); ++i) {
      const uint16_t number = Get16(g, 6 + 14 * i + 12);
      resources.erase(std::remove_if(resources.begin(), resources.end(),
                                     [&](const Resource& r) {
                                       return r.type == ResourceId::Number(kTypeIcon) &&
                                              r.name == ResourceId::Number(number);
                                     }),
                      resources.end());
    }
  }
  std::vector<uint8_t> group(ico.begin(), ico.begin() + 6);
  uint16_t number = 1;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = 6 + 16 * i;
    const uint32_t size = Get32(ico, entry + 8), offset = Get32(ico, entry + 12);
    // An image begins after the directory: one that starts inside it would hand Windows
    // the directory's own bytes as a picture.
    if (offset < 6 + 16 * count)
      return "an image of the icon file starts inside its directory (at byte " + std::to_string(offset) + ")";
    if (size == 0 || offset > ico.size() || ico.size() - offset < size) return "an image of the icon file lies outside it";
    while (Find(resources, kTypeIcon, number) != nullptr) ++number;
    Put(resources, kTypeIcon, number,
        std::vector<uint8_t>(ico.begin() + offset, ico.begin() + offset + size));
    group.insert(group.end(), ico.begin() + static_cast<std::ptrdiff_t>(entry),
                 ico.begin() + static_cast<std::ptrdiff_t>(entry + 12));
    Append16(group, number);
  }
  Put(resources, kTypeGroupIcon, groupName, std::move(group));
  return "";
}

}  // namespace pe

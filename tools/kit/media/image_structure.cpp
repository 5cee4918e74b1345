// The image's own structures read byte by byte: the descriptors, each directory tree
// walked breadth first from its root, and the path tables compared with the folders the
// walk found. Every number stored in both byte orders is read in both, and the two must
// agree.
#include "tools/kit/media/image_structure.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t kSector = 2048;
constexpr uint64_t kFirstDescriptor = 16;
constexpr int kDescriptorsLooked = 32;  // descriptors before the terminator, at most
// A folder's records or a path table larger than this is taken for damage: a disc's
// folders hold a few thousand names, and 16 MB of records hold some 300,000.
constexpr uint64_t kStructureMax = 16ull << 20;
constexpr size_t kFoldersMax = 65535;  // a path table's parent numbers have 16 bits
constexpr int kContinuationsMax = 8;   // continuation areas followed for one record
constexpr int kRecordFixed = 33;       // a directory record's bytes before its name

// A date's offset from UTC in quarter hours: the zones in use run from UTC-12 to UTC+14,
// and the writer puts down the offset of the zone it runs in.
constexpr int kOffsetLowest = -48, kOffsetHighest = 56;

using Bytes = std::vector<uint8_t>;

uint32_t Little(const uint8_t* p, int width) {
  uint32_t value = 0;
  for (int k = width - 1; k >= 0; --k) value = (value << 8) | p[k];
  return value;
}

uint32_t Big(const uint8_t* p, int width) {
  uint32_t value = 0;
  for (int k = 0; k < width; ++k) value = (value << 8) | p[k];
  return value;
}

// A both-endian number of width bytes at p (little-endian, then the same big-endian):
// "" when the halves agree, else the fault naming what.
std::string BothEndian(const uint8_t* p, int width, const char* what, uint32_t& value) {
  value = Little(p, width);
  const uint32_t other = Big(p + width, width);
  if (value == other) return "";
  return std::string("the ") + what + " differs in its two byte orders (" + std::to_string(value) + " and " +
         std::to_string(other) + ")";
}

// The seven-byte date of a directory record or a Rock Ridge time: years since 1900,
// month, day, hour, minute, second, offset from UTC in quarter hours. "" or the fault.
std::string CheckShortDate(const uint8_t* p) {
  const struct {
    int value, low, high;
    const char* what;
  } fields[] = {{p[1], 1, 12, "month"},
                {p[2], 1, 31, "day"},
                {p[3], 0, 23, "hour"},
                {p[4], 0, 59, "minute"},
                {p[5], 0, 59, "second"},
                {static_cast<int8_t>(p[6]), kOffsetLowest, kOffsetHighest, "offset from UTC"}};
  for (const auto& field : fields)
    if (field.value < field.low || field.value > field.high)
      return std::string("the date's ") + field.what + " is " + std::to_string(field.value) + ", outside " +
             std::to_string(field.low) + "-" + std::to_string(field.high);
  return "";
}

// The seventeen-byte date of a descriptor: sixteen digits (YYYYMMDDhhmmsscc) and the
// offset, or all digits '0' with offset 0 for a date not set. "" or the fault.
std::string CheckLongDate(const uint8_t* p, const char* what) {
  for (int k = 0; k < 16; ++k)
    if (p[k] < '0' || p[k] > '9') return std::string("the ") + what + " date holds a character that is no digit";
  if (std::all_of(p, p + 16, [](uint8_t c) { return c == '0'; }) && p[16] == 0) return "";
  const auto number = [p](int at, int width) {
    int value = 0;
    for (int k = 0; k < width; ++k) value = value * 10 + (p[at + k] - '0');
    return value;
  };
  const struct {
    int value, low, high;
    const char* what;
  } fields[] = {{number(4, 2), 1, 12, "month"}, {number(6, 2), 1, 31, "day"},    {number(8, 2), 0, 23, "hour"},
                {number(10, 2), 0, 59, "minute"}, {number(12, 2), 0, 59, "second"},
                {static_cast<int8_t>(p[16]), kOffsetLowest, kOffsetHighest, "offset from UTC"}};
  for (const auto& field : fields)
    if (field.value < field.low || field.value > field.high)
      return std::string("the ") + what + " date's " + field.what + " is " + std::to_string(field.value) +
             ", outside " + std::to_string(field.low) + "-" + std::to_string(field.high);
  return "";
}

// A name as a record or path table holds it, readable: Joliet's UTF-16 (big-endian)
// as UTF-8, the plain tree's bytes as they are.
std::string ShownName(const Bytes& name, bool joliet) {
  if (name.size() == 1 && name[0] <= 1) return name[0] == 0 ? "." : "..";
  if (!joliet) return std::string(name.begin(), name.end());
  std::string text;
  for (size_t k = 0; k + 1 < name.size(); k += 2) {
    const unsigned c = (name[k] << 8) | name[k + 1];
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

// One folder as the walk found it.
struct Folder {
  uint32_t extent = 0, size = 0;
  size_t parent = 0;  // its parent's index in the walk (the root is its own parent)
  Bytes name;         // {0} for the root
  std::string path;   // for faults: "/", "/DOCS/"
};

// One of the two trees: the primary descriptor's (plain names, maybe Rock Ridge) or the
// Joliet descriptor's.
struct TreeCheck {
  const ImageReadFunction& read;
  uint64_t imageBytes;
  bool joliet;
  std::string tree;  // "the plain ISO 9660 tree", "the Joliet tree"
  bool rockRidge = false;       // the root's "." record begins with an SP entry
  size_t skip = 0;              // bytes SP says to skip at the start of every system-use area
  std::vector<Folder> folders;  // in the walk's order
  std::set<uint32_t> seen;      // the folders' extents, each read once
  uint64_t folderBytes = 0;     // the folders' records read so far: at most the image

  std::string Fault(const std::string& where, const std::string& what) const {
    return tree + ": " + (where.empty() ? "" : where + ": ") + what;
  }

  // The bytes of extent (in sectors) of size bytes; "" or the fault.
  std::string ReadExtent(uint32_t extent, uint64_t size, Bytes& out) const {
    const uint64_t at = static_cast<uint64_t>(extent) * kSector;
    if (size > kStructureMax || at > imageBytes || imageBytes - at < size)
      return "lies outside the image (sector " + std::to_string(extent) + ", " + std::to_string(size) + " bytes)";
    out.assign(static_cast<size_t>(size), 0);
    if (size > 0 && !read(at, static_cast<size_t>(size), out.data())) return "cannot be read";
    return "";
  }
};

std::string CheckSystemUse(const TreeCheck& check, Bytes area, bool& hasPx, int depth = 0);

// One system-use entry e of length bytes (its header read already): its signature known,
// its length its kind's, its numbers alike in both byte orders, its times dates, and a
// continuation (CE) followed. "" or the fault.
std::string CheckSystemUseEntry(const TreeCheck& check, const uint8_t* e, size_t length, bool& hasPx, int depth) {
  const std::string sig(reinterpret_cast<const char*>(e), 2);
  std::string fault;
  uint32_t value = 0;
  if (sig == "PX") {
    hasPx = true;
    if (length != 36 && length != 44) return "the PX entry has the length " + std::to_string(length);
    const char* names[] = {"PX file mode", "PX link count", "PX user", "PX group", "PX serial number"};
    for (size_t k = 0; fault.empty() && 4 + 8 * k + 8 <= length; ++k)
      fault = BothEndian(e + 4 + 8 * k, 4, names[k], value);
  } else if (sig == "PN") {
    if (length != 20) return "the PN entry has the length " + std::to_string(length);
    fault = BothEndian(e + 4, 4, "PN device number (high)", value);
    if (fault.empty()) fault = BothEndian(e + 12, 4, "PN device number (low)", value);
  } else if (sig == "TF") {
    if (length < 5) return "the TF entry is too short";
    const int flags = e[4];
    const size_t width = (flags & 0x80) ? 17 : 7;
    size_t count = 0;
    for (int bit = 0; bit < 7; ++bit) count += (flags >> bit) & 1;
    if (length != 5 + count * width) return "the TF entry's length does not match its flags";
    for (size_t k = 0; fault.empty() && k < count; ++k)
      fault = width == 7 ? CheckShortDate(e + 5 + 7 * k) : CheckLongDate(e + 5 + 17 * k, "TF");
    if (!fault.empty()) fault = "TF: " + fault;
  } else if (sig == "CE") {
    if (length != 28) return "the CE entry has the length " + std::to_string(length);
    uint32_t block = 0, offset = 0, size = 0;
    fault = BothEndian(e + 4, 4, "CE block", block);
    if (fault.empty()) fault = BothEndian(e + 12, 4, "CE offset", offset);
    if (fault.empty()) fault = BothEndian(e + 20, 4, "CE length", size);
    if (fault.empty() && (depth >= kContinuationsMax || offset >= kSector || size > kSector - offset))
      fault = "the CE entry points outside a sector or continues too often";
    Bytes more;
    if (fault.empty()) {
      fault = check.ReadExtent(block, static_cast<uint64_t>(offset) + size, more);
      if (!fault.empty()) fault = "the CE continuation " + fault;
    }
    if (fault.empty())
      fault = CheckSystemUse(check, Bytes(more.begin() + offset, more.end()), hasPx, depth + 1);
  } else if (sig == "SP") {
    if (length != 7 || e[4] != 0xBE || e[5] != 0xEF) return "the SP entry is damaged";
  } else if (sig == "ER") {
    if (length < 8 || 8u + e[4] + e[5] + e[6] > length) return "the ER entry's lengths do not fit it";
  } else if (sig == "CL" || sig == "PL") {
    if (length != 12) return "the " + sig + " entry has the length " + std::to_string(length);
    fault = BothEndian(e + 4, 4, sig == "CL" ? "CL location" : "PL location", value);
  } else if (sig == "NM" || sig == "SL") {
    if (length < 5) return "the " + sig + " entry is too short";
  } else if (sig == "RR" || sig == "RE" || sig == "ST" || sig == "PD" || sig == "ES" || sig == "SF" ||
             sig == "ZF") {
    // Known kinds whose contents no reader of a disc depends on.
  } else {
    return "an unknown system-use entry \"" + sig + "\"";
  }
  return fault;
}

// The Rock Ridge entries of a system-use area (and the continuation areas it points to),
// each checked on its own, up to the area's end or an ST entry. hasPx receives whether a
// PX entry was among them.
std::string CheckSystemUse(const TreeCheck& check, Bytes area, bool& hasPx, int depth) {
  size_t at = 0;
  while (at + 4 <= area.size()) {
    const uint8_t* e = area.data() + at;
    const std::string sig(reinterpret_cast<const char*>(e), 2);
    const size_t length = e[2];
    if (e[0] == 0 && e[1] == 0 && length == 0) break;  // padding after the last entry
    if (length < 4 || length > area.size() - at)
      return "the system-use entry " + sig + " has the length " + std::to_string(length) + ", which does not fit";
    if (e[3] != 1) return "the system-use entry " + sig + " has the version " + std::to_string(e[3]) + ", not 1";
    if (const std::string fault = CheckSystemUseEntry(check, e, length, hasPx, depth); !fault.empty()) return fault;
    if (sig == "ST") break;
    at += length;
  }
  return "";
}

// One directory record at r (length bytes) of the folder: its numbers in both orders,
// its date, its name within it, its place in the image, and in a Rock Ridge tree its
// system-use entries. The extent and size are given back.
std::string CheckRecord(const TreeCheck& check, const uint8_t* r, size_t length, uint32_t& extent,
                        uint32_t& size) {
  const size_t nameLength = r[32];
  if (length < kRecordFixed + 1 || kRecordFixed + nameLength > length)
    return "a record's name does not fit its length";
  uint32_t sequence = 0;
  std::string fault = BothEndian(r + 2, 4, "extent", extent);
  if (fault.empty()) fault = BothEndian(r + 10, 4, "size", size);
  if (fault.empty()) fault = BothEndian(r + 28, 2, "volume sequence number", sequence);
  if (fault.empty()) fault = CheckShortDate(r + 18);
  // The writer puts no extended attribute records and interleaves no file; a reader that
  // honours these bytes would skip sectors of the data or read it in pieces.
  if (fault.empty() && r[1] != 0)
    fault = "an extended attribute record of " + std::to_string(r[1]) + " sector" + (r[1] == 1 ? "" : "s") +
            " before its data";
  if (fault.empty() && (r[26] != 0 || r[27] != 0))
    fault = "its data is interleaved (file unit size " + std::to_string(r[26]) + ", gap " + std::to_string(r[27]) + ")";
  if (fault.empty() && size > 0 &&
      (static_cast<uint64_t>(extent) * kSector > check.imageBytes ||
       check.imageBytes - static_cast<uint64_t>(extent) * kSector < size))
    fault = "its data lies outside the image";
  if (!fault.empty() || check.joliet || !check.rockRidge) return fault;
  const size_t use = kRecordFixed + nameLength + (nameLength % 2 == 0 ? 1 : 0) + check.skip;
  bool hasPx = false;
  fault = CheckSystemUse(check, use < length ? Bytes(r + use, r + length) : Bytes{}, hasPx);
  if (fault.empty() && !hasPx) fault = "no PX entry (Rock Ridge gives every record one)";
  return fault.empty() ? "" : "Rock Ridge: " + fault;
}

// The records of the folder at index: "." naming the folder itself, ".." its parent,
// every record inside one sector; sub-folders are added to the walk. "" or the fault.
std::string ReadFolder(TreeCheck& check, size_t index) {
  const Folder folder = check.folders[index];
  // Folders of a sound image do not share sectors, so their records together fit in it;
  // more would have the walk read the same bytes over and over.
  check.folderBytes += folder.size;
  if (check.folderBytes > check.imageBytes)
    return check.Fault(folder.path, "the folders' records take more than the image holds");
  Bytes records;
  std::string fault = check.ReadExtent(folder.extent, folder.size, records);
  if (!fault.empty()) return check.Fault(folder.path, "the folder " + fault);
  size_t at = 0, count = 0;
  while (at < records.size()) {
    const size_t length = records[at];
    if (length == 0) {  // the rest of the sector is unused
      at = (at / kSector + 1) * kSector;
      continue;
    }
    if (at % kSector + length > kSector || at + length > records.size())
      return check.Fault(folder.path, "a record crosses the end of its sector");
    const uint8_t* r = records.data() + at;
    const size_t nameLength = r[32];
    const Bytes name(r + kRecordFixed, r + kRecordFixed + std::min<size_t>(nameLength, length - kRecordFixed));
    const std::string where = folder.path + (count < 2 ? (count == 0 ? "." : "..") : ShownName(name, check.joliet));
    if (count == 0 && check.folders.size() == 1 && !check.joliet) {
      // The root's "." record says whether the tree has Rock Ridge entries.
      const size_t use = kRecordFixed + nameLength + (nameLength % 2 == 0 ? 1 : 0);
      if (use + 7 <= length && r[use] == 'S' && r[use + 1] == 'P') {
        check.rockRidge = true;
        check.skip = r[use + 6];
      }
    }
    uint32_t extent = 0, size = 0;
    fault = CheckRecord(check, r, length, extent, size);
    if (!fault.empty()) return check.Fault(where, fault);
    const bool isFolder = (r[25] & 2) != 0;
    if (count == 0 && (name != Bytes{0} || extent != folder.extent))
      return check.Fault(where, "the first record does not name the folder itself");
    if (count == 1 && (name != Bytes{1} || extent != check.folders[folder.parent].extent))
      return check.Fault(where, "the second record does not name the parent folder");
    if (count >= 2 && isFolder) {
      if (check.folders.size() >= kFoldersMax) return check.Fault(where, "more folders than a path table holds");
      if (!check.seen.insert(extent).second) return check.Fault(where, "a folder whose records another one uses");
      check.folders.push_back({extent, size, index, name, where + "/"});
    }
    ++count;
    at += length;
  }
  if (count < 2) return check.Fault(folder.path, "the folder lacks its \".\" and \"..\" records");
  return "";
}

// The path table at sector location of size bytes, in the byte order bigEndian, against
// the folders of the walk: each entry a folder at its extent under its parent's number,
// the parents numbered before their children, every folder once. "" or the fault.
std::string CheckPathTable(const TreeCheck& check, uint32_t location, uint32_t size, bool bigEndian,
                           const std::string& table) {
  Bytes bytes;
  std::string fault = check.ReadExtent(location, size, bytes);
  if (!fault.empty()) return check.Fault(table, fault);
  // (parent's extent, name) -> extent, for every folder but the root.
  std::map<std::pair<uint32_t, Bytes>, uint32_t> wanted;
  for (size_t k = 1; k < check.folders.size(); ++k)
    wanted[{check.folders[check.folders[k].parent].extent, check.folders[k].name}] = check.folders[k].extent;
  std::vector<uint32_t> extents;  // by the table's numbers, from 1
  size_t at = 0;
  while (at < bytes.size()) {
    const std::string entry = "entry " + std::to_string(extents.size() + 1);
    const size_t nameLength = bytes[at];
    if (nameLength == 0 || at + 8 + nameLength > bytes.size())
      return check.Fault(table, entry + " does not fit the table's size");
    const uint8_t* p = bytes.data() + at;
    const uint32_t extent = bigEndian ? Big(p + 2, 4) : Little(p + 2, 4);
    const uint32_t parent = bigEndian ? Big(p + 6, 2) : Little(p + 6, 2);
    const Bytes name(p + 8, p + 8 + nameLength);
    if (extents.empty()) {
      if (name != Bytes{0} || parent != 1 || extent != check.folders[0].extent)
        return check.Fault(table, "the first entry is not the root folder at sector " +
                                      std::to_string(check.folders[0].extent));
    } else {
      if (parent == 0 || parent > extents.size())
        return check.Fault(table, entry + " (" + ShownName(name, check.joliet) + ") names the parent " +
                                      std::to_string(parent) + ", not an entry before it");
      const auto found = wanted.find({extents[parent - 1], name});
      if (found == wanted.end())
        return check.Fault(table, entry + " (" + ShownName(name, check.joliet) + ") is no folder of the tree under " +
                                      "its parent " + std::to_string(parent));
      if (found->second != extent)
        return check.Fault(table, entry + " (" + ShownName(name, check.joliet) + ") gives the sector " +
                                      std::to_string(extent) + ", the folder is at " + std::to_string(found->second));
      wanted.erase(found);
    }
    extents.push_back(extent);
    at += 8 + nameLength + (nameLength % 2);
  }
  if (extents.size() != check.folders.size())
    return check.Fault(table, "holds " + std::to_string(extents.size()) + " folders, the tree " +
                                  std::to_string(check.folders.size()));
  return "";
}

// The numbers, dates and root of the descriptor d (its 2048 bytes) that a reader takes
// from it; the tree then walked and its path tables compared. spaceBlocks is the primary
// descriptor's volume space size, which both descriptors must give.
std::string CheckTree(TreeCheck& check, const uint8_t* d, uint32_t& spaceBlocks) {
  const std::string descriptor = check.joliet ? "the Joliet descriptor" : "the primary descriptor";
  uint32_t blocks = 0, setSize = 0, sequence = 0, blockBytes = 0, tableSize = 0;
  std::string fault = BothEndian(d + 80, 4, "volume space size", blocks);
  if (fault.empty()) fault = BothEndian(d + 120, 2, "volume set size", setSize);
  if (fault.empty()) fault = BothEndian(d + 124, 2, "volume sequence number", sequence);
  if (fault.empty()) fault = BothEndian(d + 128, 2, "logical block size", blockBytes);
  if (fault.empty()) fault = BothEndian(d + 132, 4, "path table size", tableSize);
  if (fault.empty() && blockBytes != kSector)
    fault = "the logical block size is " + std::to_string(blockBytes) + ", not 2048";
  if (fault.empty() && spaceBlocks != 0 && blocks != spaceBlocks)
    fault = "the volume space size is " + std::to_string(blocks) + " sectors, the primary descriptor's " +
            std::to_string(spaceBlocks);
  const char* dates[] = {"creation", "modification", "expiration", "effective"};
  for (int k = 0; fault.empty() && k < 4; ++k) fault = CheckLongDate(d + 813 + 17 * k, dates[k]);
  if (!fault.empty()) return descriptor + ": " + fault;
  spaceBlocks = blocks;

  uint32_t rootExtent = 0, rootSize = 0;
  fault = CheckRecord(check, d + 156, 34, rootExtent, rootSize);
  if (!fault.empty()) return descriptor + ": the root folder's record: " + fault;
  check.folders.push_back({rootExtent, rootSize, 0, Bytes{0}, "/"});
  check.seen.insert(rootExtent);
  for (size_t index = 0; index < check.folders.size(); ++index)
    if (fault = ReadFolder(check, index); !fault.empty()) return fault;

  const struct {
    int at;
    bool big;
    const char* name;
    bool optional;
  } tables[] = {{140, false, "the L path table", false},
                {144, false, "the optional L path table", true},
                {148, true, "the M path table", false},
                {152, true, "the optional M path table", true}};
  for (const auto& table : tables) {
    const uint32_t location = table.big ? Big(d + table.at, 4) : Little(d + table.at, 4);
    if (table.optional && location == 0) continue;
    if (fault = CheckPathTable(check, location, tableSize, table.big, table.name); !fault.empty()) return fault;
  }
  return "";
}

bool IsJolietEscape(const uint8_t* d) {
  return d[88] == '%' && d[89] == '/' && (d[90] == '@' || d[90] == 'C' || d[90] == 'E');
}

// The escape sequences field (32 bytes) holds the Joliet escape alone, zeros after it: a
// reader may take more sequences from there. "" or the fault.
std::string CheckEscapeField(const uint8_t* d) {
  if (std::all_of(d + 91, d + 120, [](uint8_t c) { return c == 0; })) return "";
  return "the Joliet descriptor: its escape sequences field holds more than the Joliet escape";
}

// The image ends where its volume space does: bytes after it are no part of the disc and
// go onto the medium all the same (a copy of the image is not the one that was made).
std::string CheckImageEnd(uint64_t imageBytes, uint32_t spaceBlocks) {
  const uint64_t end = static_cast<uint64_t>(spaceBlocks) * kSector;
  if (imageBytes <= end) return "";
  const uint64_t after = imageBytes - end;
  return std::to_string(after) + " byte" + (after == 1 ? "" : "s") + " after the image's end (its volume space, " +
         std::to_string(spaceBlocks) + " sectors, ends at byte " + std::to_string(end) + ")";
}

}  // namespace

std::string CheckImageStructure(uint64_t imageBytes, const ImageReadFunction& read) {
  Bytes primary, joliet;
  for (int k = 0; k < kDescriptorsLooked; ++k) {
    Bytes d(kSector);
    if (!read((kFirstDescriptor + k) * kSector, kSector, d.data()))
      return "the volume descriptors end without their terminator";
    if (std::memcmp(d.data() + 1, "CD001", 5) != 0) return "a volume descriptor lacks its mark CD001";
    if (d[0] == 255) break;
    if (d[0] == 1 && primary.empty()) primary = d;
    if (d[0] == 2 && joliet.empty() && IsJolietEscape(d.data())) joliet = d;
  }
  if (primary.empty()) return "no primary volume descriptor";
  uint32_t spaceBlocks = 0;
  TreeCheck plain{read, imageBytes, false, "the plain ISO 9660 tree", false, 0, {}, {}, 0};
  if (std::string fault = CheckTree(plain, primary.data(), spaceBlocks); !fault.empty()) return fault;
  if (std::string fault = CheckImageEnd(imageBytes, spaceBlocks); !fault.empty()) return fault;
  if (joliet.empty()) return "";
  if (std::string fault = CheckEscapeField(joliet.data()); !fault.empty()) return fault;
  TreeCheck wide{read, imageBytes, true, "the Joliet tree", false, 0, {}, {}, 0};
  return CheckTree(wide, joliet.data(), spaceBlocks);
}

std::string CheckImageFileStructure(const std::string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::error_code code;
  const uint64_t bytes = std::filesystem::file_size(std::filesystem::path(path), code);
  if (!in || code) return "cannot be read";
  return CheckImageStructure(bytes, [&in, bytes](uint64_t offset, size_t size, uint8_t* out) {
    if (offset > bytes || bytes - offset < size) return false;
    in.clear();
    return static_cast<bool>(in.seekg(static_cast<std::streamoff>(offset)) &&
                             in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size)));
  });
}

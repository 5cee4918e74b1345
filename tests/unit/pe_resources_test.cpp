// The resource rewriting of program files (tools/pe): each resource replaced with the
// others byte for byte as they were, on a stub whose resource section is last and on one
// where it is not, and the file's headers still describing a loadable image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_stub.h"
#include "tests/unit/test_support.h"
#include "tools/pe/pe_resources.h"

namespace {

using testsupport::PrintTo;

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// What the loader relies on, read straight from the bytes: sections in address order,
// aligned, within the file and not overlapping; SizeOfImage at the end of the last one;
// the resource directory inside a section; the checksum right.
void ExpectLoadable(const std::vector<uint8_t>& image) {
  const size_t pe = Get32(image, 0x3C), optional = pe + 24;
  const size_t sections = optional + Get16(image, pe + 20);
  const uint32_t sectionAlignment = Get32(image, optional + 32), fileAlignment = Get32(image, optional + 36);
  uint32_t nextAddress = 0, imageEnd = 0;
  bool resourcesInside = false;
  const uint32_t resourceRva = Get32(image, optional + 96 + 16), resourceSize = Get32(image, optional + 96 + 20);
  for (size_t i = 0; i < Get16(image, pe + 6); ++i) {
    const size_t at = sections + 40 * i;
    const uint32_t virtualSize = Get32(image, at + 8), rva = Get32(image, at + 12);
    const uint32_t rawSize = Get32(image, at + 16), raw = Get32(image, at + 20);
    EXPECT_EQ(rva % sectionAlignment, 0u) << "section " << i;
    EXPECT_EQ(raw % fileAlignment, 0u) << "section " << i;
    EXPECT_EQ(rawSize % fileAlignment, 0u) << "section " << i;
    EXPECT_GE(rva, nextAddress) << "section " << i << " overlaps the one before";
    EXPECT_LE(size_t{raw} + rawSize, image.size()) << "section " << i;
    nextAddress = rva + std::max(virtualSize, rawSize);
    imageEnd = (nextAddress + sectionAlignment - 1) / sectionAlignment * sectionAlignment;
    if (resourceRva >= rva && resourceRva + resourceSize <= rva + rawSize) resourcesInside = true;
  }
  EXPECT_EQ(Get32(image, optional + 56), imageEnd);
  EXPECT_TRUE(resourcesInside);
  EXPECT_EQ(Get32(image, optional + 64), pe::ComputeChecksum(image));
}

struct Change {
  const char* what;
  uint16_t type, name;
};

// Each resource replaced on a stub whose resource section is last and on one where it is
// not: the resource's name, then resources_last or resources_not_last.
struct ResourceReplacementCase {
  std::string name;
  Change change;
  bool resourcesLast;
};

std::vector<ResourceReplacementCase> ResourceReplacementCases() {
  const Change changes[] = {{"product_logo", pe::kTypeBitmap, 101},
                            {"maker_logo", pe::kTypeBitmap, 102},
                            {"string_block_1", pe::kTypeString, 1},
                            {"icon_group", pe::kTypeGroupIcon, 128},
                            {"icon_image", pe::kTypeIcon, 1}};
  std::vector<ResourceReplacementCase> cases;
  for (const Change& change : changes) {
    for (const bool last : {false, true})
      cases.push_back({std::string(change.what) + (last ? "_resources_last" : "_resources_not_last"),
                       change, last});
  }
  return cases;
}

class ResourceReplacement : public ::testing::TestWithParam<ResourceReplacementCase> {};

TEST_P(ResourceReplacement, ReplacesOneAndKeepsTheOthers) {
  const Change& change = GetParam().change;
  const bool resourcesLast = GetParam().resourcesLast;
  const std::vector<uint8_t> stub = BuildTestStub(resourcesLast);
  ASSERT_FALSE(stub.empty());
  std::vector<pe::Resource> before;
  ASSERT_EQ(pe::ReadResources(stub, before), "");
  std::vector<pe::Resource> changed = before;
  const std::vector<uint8_t> replacement = TestBitmap(7, 3, 9);
  pe::Put(changed, change.type, change.name, replacement);
  std::vector<uint8_t> out;
  ASSERT_EQ(pe::ReplaceResources(stub, changed, out), "");
  ExpectLoadable(out);
  std::vector<pe::Resource> after;
  ASSERT_EQ(pe::ReadResources(out, after), "");
  ASSERT_EQ(after.size(), before.size());
  for (const pe::Resource& old : before) {
    const pe::Resource* now = pe::Find(after, old.type.number, old.name.number);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->language, old.language);
    if (old.type.number == change.type && old.name.number == change.name) {
      EXPECT_EQ(now->data, replacement) << change.what;
    } else {
      EXPECT_EQ(now->data, old.data) << "type " << old.type.number << " name " << old.name.number;
    }
  }
  // Everything before the resources is the stub's own: code and headers other than the
  // fields the rewrite keeps up to date.
  EXPECT_TRUE(std::equal(stub.begin() + 0x400, stub.begin() + 0x600, out.begin() + 0x400));
  pe::ImageInfo info;
  ASSERT_EQ(pe::ReadImageInfo(out, info), "");
  EXPECT_EQ(info.sectionCount, resourcesLast ? 2 : 4);
}

INSTANTIATE_TEST_SUITE_P(EachResource, ResourceReplacement,
                         ::testing::ValuesIn(ResourceReplacementCases()), testsupport::CaseName);

TEST(PeResources, StringsAndIconGroupsKeepWhatTheyDoNotReplace) {
  std::vector<pe::Resource> resources;
  ASSERT_EQ(pe::ReadResources(BuildTestStub(true), resources), "");
  std::u16string text;
  ASSERT_TRUE(pe::GetString(resources, 1, text));
  EXPECT_EQ(text, u"Please wait ...");
  pe::PutString(resources, 3, u"third");
  pe::PutString(resources, 1, u"Bitte warten");
  ASSERT_TRUE(pe::GetString(resources, 1, text));
  EXPECT_EQ(text, u"Bitte warten");
  ASSERT_TRUE(pe::GetString(resources, 3, text));
  EXPECT_EQ(text, u"third");

  // An icon file of two images: the group's old image goes, two new ones come.
  std::vector<uint8_t> ico = {0, 0, 1, 0, 2, 0};
  const std::vector<uint8_t> first(40, 1), second(60, 2);
  for (const auto* image : {&first, &second}) {
    const uint32_t offset = 6 + 32 + (image == &second ? 40 : 0);
    const uint8_t entry[16] = {16, 16, 16, 0, 1, 0, 4, 0, static_cast<uint8_t>(image->size()), 0, 0, 0,
                               static_cast<uint8_t>(offset), 0, 0, 0};
    ico.insert(ico.end(), entry, entry + 16);
  }
  ico.insert(ico.end(), first.begin(), first.end());
  ico.insert(ico.end(), second.begin(), second.end());
  ASSERT_EQ(pe::PutIconGroup(resources, 128, ico), "");
  const pe::Resource* group = pe::Find(resources, pe::kTypeGroupIcon, 128);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->data.size(), 6u + 2 * 14);
  const uint16_t a = Get16(group->data, 6 + 12), b = Get16(group->data, 6 + 14 + 12);
  EXPECT_EQ(pe::Find(resources, pe::kTypeIcon, a)->data, first);
  EXPECT_EQ(pe::Find(resources, pe::kTypeIcon, b)->data, second);
  size_t icons = 0;
  for (const pe::Resource& r : resources) icons += r.type.number == pe::kTypeIcon ? 1 : 0;
  EXPECT_EQ(icons, 2u);
  EXPECT_NE(pe::PutIconGroup(resources, 128, {0, 0, 1, 0}), "");
}

TEST(PeResources, RefusesFilesItCannotRewriteSafely) {
  std::vector<pe::Resource> resources;
  std::vector<uint8_t> out;
  std::vector<uint8_t> signedStub = BuildTestStub(true);
  const size_t optional = Get32(signedStub, 0x3C) + 24;
  signedStub[optional + 96 + 4 * 8 + 4] = 0x10;  // a certificate table
  EXPECT_NE(pe::ReplaceResources(signedStub, resources, out).find("signed"), std::string::npos);
  std::vector<uint8_t> trailing = BuildTestStub(false);
  trailing.push_back(1);  // data after the last section that is not a symbol table
  EXPECT_NE(pe::ReplaceResources(trailing, resources, out).find("after its last section"), std::string::npos);
  // Headers that claim more than the file holds, or fewer than the section table needs.
  for (const uint32_t sizeOfHeaders : {0x100000u, 0x100u}) {
    std::vector<uint8_t> headers = BuildTestStub(true);
    for (int i = 0; i < 4; ++i) headers[optional + 60 + static_cast<size_t>(i)] = static_cast<uint8_t>(sizeOfHeaders >> (8 * i));
    EXPECT_NE(pe::ReplaceResources(headers, resources, out), "") << sizeOfHeaders;
  }
  // Sections that overlap in memory: .data put inside the span of .rsrc before it, so
  // that .rsrc would answer for addresses of the new resource section after .data.
  std::vector<uint8_t> overlapping = BuildTestStub(false);
  const size_t dataHeader = optional + Get16(overlapping, Get32(overlapping, 0x3C) + 20) + 40 * 2;
  const uint32_t rsrcAddress = Get32(overlapping, optional + 96 + 16);
  for (int i = 0; i < 4; ++i)
    overlapping[dataHeader + 12 + static_cast<size_t>(i)] = static_cast<uint8_t>((rsrcAddress + 0x700) >> (8 * i));
  EXPECT_NE(pe::ReplaceResources(overlapping, resources, out).find("overlap"), std::string::npos);
  // A section's data laid over the headers: rewritten in place, the new tree would
  // overwrite the section table.
  std::vector<uint8_t> overHeaders = BuildTestStub(true);
  const size_t rsrcHeader = optional + Get16(overHeaders, Get32(overHeaders, 0x3C) + 20) + 40 * 1;
  overHeaders[rsrcHeader + 20] = 0x00;
  overHeaders[rsrcHeader + 21] = 0x01;  // file offset 0x100, inside the 0x400 bytes of headers
  EXPECT_NE(pe::ReplaceResources(overHeaders, resources, out).find("headers"), std::string::npos);
  // A file alignment of 128 MB (the format allows 64 kB): the copy would be that large.
  std::vector<uint8_t> aligned = BuildTestStub(false);
  aligned[optional + 36 + 3] = 0x08;
  EXPECT_NE(pe::ReplaceResources(aligned, resources, out).find("alignment"), std::string::npos);
  // A section whose span in memory reaches 4 GB: the last one, so that a new resource
  // section after it would wrap to address 0 (and the copy lose its resources), or the
  // first, so that SizeOfImage would pass 32 bits.
  for (const auto& [resourcesLast, section] : {std::pair{false, 2u}, std::pair{true, 0u}}) {
    std::vector<uint8_t> huge = BuildTestStub(resourcesLast);
    const size_t header = optional + Get16(huge, Get32(huge, 0x3C) + 20) + 40 * section;
    for (int i = 0; i < 4; ++i) huge[header + 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(0xFFFFF000u >> (8 * i));
    EXPECT_NE(pe::ReplaceResources(huge, resources, out), "") << resourcesLast;
  }
  std::vector<uint8_t> cut = BuildTestStub(true);
  ASSERT_GT(cut.size(), 10u);
  cut.erase(cut.end() - 10, cut.end());
  EXPECT_NE(pe::ReadResources(cut, resources), "");
  EXPECT_NE(pe::ReadResources({'M', 'Z'}, resources), "");
}

// A tree whose entries lead to the same directories or the same data again and again:
// read as it stands, a few kB of it make billions of resources. A tree reaches each
// directory once and its data add up to no more than the file, so such a tree is refused.
TEST(PeResources, RefusesATreeThatRepeatsItself) {
  const struct {
    const char* what;
    uint32_t entries;   // in each of the three directories
    bool shared;        // the entries of a directory lead to one directory below
    uint32_t dataSize;  // of the one piece of data every language names
  } cases[] = {
      {"8 types, each with the same 8 names, each with the same 8 languages", 8, true, 4},
      {"3 languages naming 6 kB of data each in a file of 11 kB", 3, false, 6000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> stub = BuildTestStub(true);  // the resource section is the last
    const size_t pe = Get32(stub, 0x3C), optional = pe + 24;
    const size_t last = optional + Get16(stub, pe + 20) + 40 * (Get16(stub, pe + 6) - 1u);
    const uint32_t rva = Get32(stub, optional + 96 + 16);
    ASSERT_EQ(Get32(stub, last + 12), rva);
    const size_t base = Get32(stub, last + 20);
    const auto put32 = [&](size_t at, uint32_t v) {
      for (size_t i = 0; i < 4; ++i) stub[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Directories one after the other: the shared ones one per level, the others one
    // at the first two levels (a single entry) and the languages' at the third.
    const uint32_t dirSize = 16 + 8 * c.entries;
    for (uint32_t level = 0; level < 3; ++level) {
      const uint32_t count = c.shared || level == 2 ? c.entries : 1;
      const size_t dir = base + level * dirSize;
      std::fill(stub.begin() + static_cast<std::ptrdiff_t>(dir), stub.begin() + static_cast<std::ptrdiff_t>(dir + 16), 0);
      stub[dir + 14] = static_cast<uint8_t>(count);
      for (uint32_t k = 0; k < count; ++k) {
        put32(dir + 16 + 8 * k, k + 1);
        put32(dir + 20 + 8 * k, level < 2 ? 0x80000000u | ((level + 1) * dirSize) : 3 * dirSize);
      }
    }
    put32(base + 3 * dirSize, rva);  // the data: the section's first bytes
    put32(base + 3 * dirSize + 4, c.dataSize);
    std::vector<pe::Resource> resources;
    EXPECT_EQ(pe::ReadResources(stub, resources), "the resource tree is damaged");
  }
}

TEST(PeResources, ChecksumFoldsCarriesAndAddsTheLength) {
  EXPECT_EQ(pe::ComputeChecksum({1, 0, 2, 0}), 3u + 4u);
  EXPECT_EQ(pe::ComputeChecksum({0xFF, 0xFF, 0x02, 0x00}), 2u + 4u);  // 0x10001 folds to 2
  EXPECT_EQ(pe::ComputeChecksum({0x05}), 5u + 1u);                  // odd length: high byte 0
}

// The real i686 setup.exe of the build, when QSETUP_SETUP_EXE names it: every resource
// replaced in turn must leave the rest as it was and the image loadable.
TEST(PeResources, RealSetupProgram) {
  const char* path = std::getenv("QSETUP_SETUP_EXE");
  if (path == nullptr) GTEST_SKIP() << "QSETUP_SETUP_EXE not set";
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> stub{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<pe::Resource> before;
  ASSERT_EQ(pe::ReadResources(stub, before), "");
  for (const uint16_t id : {uint16_t{101}, uint16_t{102}}) {
    std::vector<pe::Resource> changed = before;
    pe::Put(changed, pe::kTypeBitmap, id, TestBitmap(id == 101 ? 150 : 73, id == 101 ? 49 : 85, 2));
    std::vector<uint8_t> out;
    ASSERT_EQ(pe::ReplaceResources(stub, changed, out), "");
    ExpectLoadable(out);
    std::vector<pe::Resource> after;
    ASSERT_EQ(pe::ReadResources(out, after), "");
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      if (before[i].type.number == pe::kTypeBitmap && before[i].name.number == id) continue;
      EXPECT_EQ(pe::Find(after, before[i].type.number, before[i].name.number)->data, before[i].data);
    }
  }
}

}  // namespace

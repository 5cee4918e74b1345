// The saved fuzz inputs (tests/fuzz/corpus/<target>/: seeds, inputs the fuzzers found
// interesting, and every crash found so far) played through the same target bodies as
// the libFuzzer programs, as an ordinary test. A broken property is a test failure that
// names the input. The seeds are made here from our writer and rewritten when
// QSETUP_REGENERATE_FIXTURES=1 is set.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "archive/writer/archive_writer.h"
#include "tests/fuzz/targets.h"
#include "tests/support/source_dirs.h"
#include "tests/unit/test_support.h"
#if defined(QSETUP_FUZZ_MEDIA)
#include "tests/support/test_stub.h"
#include "tools/pe/pe_resources.h"
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::Pattern;
using testsupport::PrintTo;

fs::path CorpusDir(const char* target) { return fs::path(testsupport::kFuzzCorpusDir) / target; }

Bytes ReadInput(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> gFailures;
void RecordFailure(const char* target, const char* what) {
  gFailures.push_back(std::string(target) + ": " + what);
}

// A target under its own name.
struct FuzzReplayCase {
  const char* name;
  const fuzz::FuzzTarget* target;
};

std::vector<FuzzReplayCase> FuzzReplayCases() {
  std::vector<FuzzReplayCase> cases;
  for (const fuzz::FuzzTarget& target : fuzz::kFuzzTargets) cases.push_back({target.name, &target});
  return cases;
}

class FuzzReplay : public ::testing::TestWithParam<FuzzReplayCase> {
 protected:
  void SetUp() override { fuzz::SetFailureHandler(RecordFailure); }
  void TearDown() override { fuzz::SetFailureHandler(nullptr); }
};

TEST_P(FuzzReplay, EverySavedInputKeepsTheTargetsProperties) {
  const fuzz::FuzzTarget& target = *GetParam().target;
  const fs::path dir = CorpusDir(target.name);
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::vector<fs::path> inputs;
  for (const auto& item : fs::directory_iterator(dir))
    if (item.is_regular_file()) inputs.push_back(item.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no saved inputs in " << dir;
  for (const fs::path& input : inputs) {
    const Bytes data = ReadInput(input);
    gFailures.clear();
    target.run(data.data(), data.size());
    EXPECT_TRUE(gFailures.empty()) << input.filename() << ": " << gFailures.front();
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, FuzzReplay, ::testing::ValuesIn(FuzzReplayCases()),
                         testsupport::CaseName);

// ---- Seeds ------------------------------------------------------------------------------

WriterEntry Entry(const std::string& name, Bytes data, const std::string& comment = "") {
  WriterEntry entry;
  entry.name = name;
  entry.comment = comment;
  entry.data = std::move(data);
  entry.dosDate = (41 << 9) | (6 << 5) | 15;
  entry.dosTime = (13 << 11) | (45 << 5) | 15;
  return entry;
}

Bytes Text(const std::string& line, size_t size) {
  Bytes text;
  while (text.size() < size) text.insert(text.end(), line.begin(), line.end());
  text.resize(size);
  return text;
}

Bytes Archive(const std::vector<WriterEntry>& entries, WriterOptions options) {
  const WriterResult written = WriteArchive(entries, options);
  EXPECT_EQ(written.status, WriterStatus::kOk);
  return written.volumes.empty() ? Bytes{} : written.volumes[0];
}

// Small archives that open and decode: the starting points of the archive targets.
std::vector<std::pair<std::string, Bytes>> ArchiveSeeds() {
  WriterOptions small;
  small.windowBits = 10;
  WriterOptions large;
  large.windowBits = 21;
  WriterOptions oldVersion = small;
  oldVersion.majorVersion = 1;
  oldVersion.minorVersion = 95;
  WriterOptions badChecksum = small;
  badChecksum.testFaults.badChecksumEntry = 0;
  WriterOptions overrun = small;
  overrun.testFaults.overrunEntry = 1;
  const std::vector<WriterEntry> two = {Entry("a.txt", Text("hello archive ", 300), "note"),
                                        Entry("b.bin", Pattern(200, 3))};
  return {
      {"seed-empty", Archive({}, small)},
      {"seed-two-entries", Archive(two, small)},
      {"seed-window-21", Archive({Entry("big.txt", Text("window ", 900))}, large)},
      {"seed-long-name", Archive({Entry(std::string(200, 'n'), Text("x", 10), std::string(130, 'c')),
                                  Entry("empty", {})}, small)},
      {"seed-version-1-95", Archive(two, oldVersion)},
      {"seed-bad-checksum", Archive(two, badChecksum)},
      {"seed-overrun", Archive(two, overrun)},
      {"seed-flushes", Archive({Entry("text", Text("lines of text\r\n", 3000)),
                                Entry("random", Pattern(1500, 5))}, small)},
  };
}

Bytes Join(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}
Bytes Chars(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::vector<std::pair<std::string, Bytes>> VolumeSeeds() {
  const Bytes two = ArchiveSeeds()[1].second;
  const Bytes flushes = ArchiveSeeds()[7].second;
  // The control byte: volumes - 1 in bits 0-2, bit 3 for pieces written as they come.
  Bytes raw = {0x09, 20};
  raw.insert(raw.end(), two.begin(), two.begin() + 20);
  raw.push_back(0x02);
  raw.push_back(0x00);
  raw.insert(raw.end(), two.begin() + 20, two.end());
  return {
      {"seed-one-volume", Join({0x00}, two)},
      {"seed-three-volumes", Join({0x02, 20, 40}, two)},
      {"seed-cut-in-header", Join({0x01, 5}, two)},
      {"seed-number-only", Join({0x02, 60, 0}, two)},
      {"seed-eight-volumes", Join({0x07, 9, 30, 1, 200, 100, 7, 250}, flushes)},
      {"seed-raw-numbers", raw},
  };
}

std::vector<std::pair<std::string, Bytes>> RoundTripSeeds() {
  // windowBits, level, volume size, entry count; per entry: length, repeats, bytes.
  return {
      {"seed-hello", Join({0, 5, 0, 0, 0, 3}, Chars("hello hello hello"))},
      {"seed-three-entries",
       Join({6, 8, 200, 2, 5, 10}, Join(Chars("abcde"), Join({3, 3}, Chars("xyz? any rest of it"))))},
      {"seed-empty-entries", {2, 0, 130, 3, 0, 0, 0, 0, 0, 0}},
      {"seed-volumes", Join({1, 2, 255, 1, 0, 31}, Pattern(200, 9))},
  };
}

std::vector<std::pair<std::string, Bytes>> OutputPathSeeds() {
  // Flag byte (bit 0: stored paths), destination, NUL, stored name.
  const auto seed = [](uint8_t flag, const std::string& dest, const std::string& name) {
    Bytes bytes = {flag};
    bytes.insert(bytes.end(), dest.begin(), dest.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
  };
  return {
      {"seed-plain", seed(0, "C:\\WINDOWS", "install.exe")},
      {"seed-root", seed(1, "C:\\", "\\sub\\a.txt")},
      {"seed-space", seed(0, "D:\\out", "My Dir\\a.txt")},
      {"seed-climb", seed(1, "C:\\out", "sub\\..\\..\\evil")},
      {"seed-empty-dest", seed(1, "", "\\a.txt")},
      {"seed-drive", seed(1, "C:\\out", "D:x")},
  };
}

#if defined(QSETUP_FUZZ_MEDIA)
// Program files to read resources from: the test stub with its resource section last and
// not last, and a small one with a few resources (one typed and one named by text) in
// place of the stub's. The picture, name and verify seeds are written by
// tests/fuzz/media_seeds.py (it needs a PNG writer).
std::vector<std::pair<std::string, Bytes>> PeResourceSeeds() {
  const Bytes stub = BuildTestStub(true);
  std::vector<pe::Resource> few;
  pe::PutString(few, 1, u"Text");
  pe::Put(few, pe::kTypeBitmap, 101, TestBitmap(3, 2, 9));
  pe::Resource named;
  named.type.isText = true;
  named.type.text = u"DATA";
  named.name = pe::ResourceId::Number(7);
  named.data = {1, 2, 3};
  few.push_back(named);
  Bytes small;
  EXPECT_EQ(pe::ReplaceResources(stub, few, small), "");
  return {{"seed-stub", stub}, {"seed-stub-data-after", BuildTestStub(false)}, {"seed-small", small}};
}
#endif

void RegenerateSeeds() {
  const std::pair<const char*, std::vector<std::pair<std::string, Bytes>>> seeds[] = {
      {"open_archive", ArchiveSeeds()}, {"decode_entries", ArchiveSeeds()},
      {"volume_chain", VolumeSeeds()},  {"round_trip", RoundTripSeeds()},
      {"output_path", OutputPathSeeds()},
#if defined(QSETUP_FUZZ_MEDIA)
      {"pe_resources", PeResourceSeeds()},
#endif
  };
  for (const auto& [target, inputs] : seeds) {
    fs::create_directories(CorpusDir(target));
    for (const auto& [name, bytes] : inputs) {
      std::ofstream out(CorpusDir(target) / name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_TRUE(fs::exists(CorpusDir(target) / inputs.front().first)) << target;
  }
}

const bool kRegenerates = testsupport::RegisterRegeneration("FuzzCorpusSeeds", RegenerateSeeds);

}  // namespace

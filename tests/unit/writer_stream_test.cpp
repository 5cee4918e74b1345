// The streaming writer: the same archive as a parse of the whole input at once, whatever
// the pieces its input comes in; large inputs (made from a seed while they are read, never
// held) through volumes cut inside entries and back through the decoder; failures of the
// input in the middle, stops, and the volume files with their temporary names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/writer/archive_writer.h"
#include "archive/writer/volume_files.h"
#include "codec/encoder/lz_parser.h"
#include "codec/encoder/step_encoder.h"
#include "codec/step_format.h"
#include "tests/unit/case_trace.h"
#include "tests/unit/decode_harness.h"
#include "tests/unit/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::Concat;
using testsupport::Pattern;
using testsupport::TempDir;

// Text-like bytes without end from a seed: lines of words, picked at random from a set
// made from the seed, some with a number in them, and now and then a run of noise, so that
// the parse finds long and short matches, near and far, and literals between them.
class Generator {
 public:
  explicit Generator(uint32_t seed) : state_(seed * 2654435761u + 7u) {
    static const char* const kWords[] = {"volume ", "stream ", "window ", "entry ", "the ",
                                         "of ", "archive ", "match ", "and ", "table ",
                                         "decoder ", "a ", "bits ", "to ", "size ", "name "};
    for (Bytes& line : lines_) {
      for (uint32_t words = 3 + Next() % 20; words > 0; --words) {
        const char* word = kWords[Next() % 16];
        line.insert(line.end(), word, word + std::strlen(word));
      }
      line.back() = '\n';
    }
  }

  void Fill(uint8_t* out, size_t count) {
    while (count > 0) {
      if (at_ == size_) NextPiece();
      const size_t n = std::min(count, size_ - at_);
      std::memcpy(out, piece_ + at_, n);
      at_ += n;
      out += n;
      count -= n;
    }
  }

 private:
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  void NextPiece() {
    const uint32_t r = Next();
    at_ = 0;
    if ((r & 0x1F) == 0) {  // noise
      for (uint8_t& byte : noise_) byte = static_cast<uint8_t>(Next() >> 24);
      piece_ = noise_;
      size_ = sizeof noise_;
    } else if ((r & 0x1F) < 4) {  // a number
      size_ = static_cast<size_t>(std::snprintf(reinterpret_cast<char*>(noise_), sizeof noise_,
                                                "%u ", static_cast<unsigned>(r >> 12)));
      piece_ = noise_;
    } else {
      const Bytes& line = lines_[(r >> 8) % kLines];
      piece_ = line.data();
      size_ = line.size();
    }
  }

  static constexpr size_t kLines = 256;
  uint32_t state_;
  Bytes lines_[kLines];
  uint8_t noise_[24] = {};
  const uint8_t* piece_ = nullptr;
  size_t size_ = 0;
  size_t at_ = 0;
};

// Entries made by generators, read in pieces of odd sizes; optionally failing or ending
// early at a byte of one entry.
class GeneratedSource : public EntrySource {
 public:
  explicit GeneratedSource(const std::vector<StreamEntry>& entries) : entries_(entries) {}

  bool Open(size_t index) override {
    if (static_cast<int64_t>(index) == unopenable) return false;
    generator_ = Generator(static_cast<uint32_t>(index + 1));
    index_ = index;
    at_ = 0;
    ++opened;
    return true;
  }
  int64_t Read(uint8_t* buffer, size_t count) override {
    size_t n = std::min<uint64_t>(count, entries_[index_].size - at_);
    n = std::min<size_t>(n, 1 + (at_ * 7919 + 12345) % 300000);  // short reads, as files give
    if (static_cast<int64_t>(index_) == failingEntry && at_ + n > failAt) {
      if (at_ >= failAt) return shrinks ? 0 : -1;
      n = static_cast<size_t>(failAt - at_);
    }
    generator_.Fill(buffer, n);
    at_ += n;
    return static_cast<int64_t>(n);
  }
  void Close() override {}

  int64_t failingEntry = -1;
  uint64_t failAt = 0;
  bool shrinks = false;  // the entry ends at failAt instead of failing there
  int64_t unopenable = -1;
  int opened = 0;

 private:
  const std::vector<StreamEntry>& entries_;
  Generator generator_{0};
  size_t index_ = 0;
  uint64_t at_ = 0;
};

// Entries from memory, handed out in reads of varying sizes.
class ChunkySource : public EntrySource {
 public:
  explicit ChunkySource(const std::vector<Bytes>& data) : data_(data) {}
  bool Open(size_t index) override {
    current_ = &data_[index];
    at_ = 0;
    return true;
  }
  int64_t Read(uint8_t* buffer, size_t count) override {
    const size_t n = std::min({count, current_->size() - at_, size_t{1} + (reads_++ * 4099) % 70001});
    std::copy_n(current_->data() + at_, n, buffer);
    at_ += n;
    return static_cast<int64_t>(n);
  }
  void Close() override {}

 private:
  const std::vector<Bytes>& data_;
  const Bytes* current_ = nullptr;
  size_t at_ = 0;
  size_t reads_ = 0;
};

class MemorySink : public VolumeSink {
 public:
  bool BeginVolume(int32_t number) override {
    numbers.push_back(number);
    volumes.emplace_back();
    return true;
  }
  bool Write(const uint8_t* data, size_t size) override {
    volumes.back().insert(volumes.back().end(), data, data + size);
    return true;
  }
  bool EndVolume() override { return true; }

  std::vector<int32_t> numbers;
  std::vector<Bytes> volumes;
};

std::vector<StreamEntry> Entries(const std::vector<uint64_t>& sizes) {
  std::vector<StreamEntry> entries;
  for (size_t k = 0; k < sizes.size(); ++k) {
    StreamEntry entry;
    entry.name = "entry" + std::to_string(k);
    entry.size = sizes[k];
    entries.push_back(entry);
  }
  return entries;
}

// The archive as a parse of the whole input at once makes it: every entry's bytes in one
// buffer, each entry parsed in a single call, one coder over all.
Bytes WholeInputImage(const std::vector<StreamEntry>& entries, const std::vector<Bytes>& data,
                      const WriterOptions& options) {
  Bytes all;
  for (const Bytes& part : data) all.insert(all.end(), part.begin(), part.end());
  const auto windowBits = static_cast<uint32_t>(options.windowBits);
  LzParser parser(all.data(), all.size(), int32_t{1} << windowBits,
                  ParserOptionsForLevel(options.level));
  StepEncoder encoder(windowBits);
  std::vector<LzStep> steps;
  size_t begin = 0;
  for (const Bytes& part : data) {
    const size_t end = begin + part.size();
    steps.clear();
    parser.ParseEntry(begin, end, steps);
    size_t pos = begin;
    for (const LzStep& step : steps) {
      if (step.length == 1) {
        encoder.Literal(all[pos]);
      } else {
        encoder.Match(step.length, step.offset);
      }
      pos += static_cast<size_t>(step.length);
    }
    encoder.EntryChecksum(FoldChecksum(0, all.data() + begin, part.size()));
    begin = end;
  }
  return Concat({EncodeHeaderAndTable(entries, options), encoder.Finish()});
}

TEST(StreamWriterTest, SameArchiveAsAParseOfTheWholeInputAtEveryLevel) {
  // Larger than the input buffer of a small window (about 1.1 MB), so that it slides
  // inside entries; empty and tiny entries sit where the parse looks past an entry's end.
  const std::vector<Bytes> data = {
      Concat({testsupport::WordText(700000, 3, {"one ", "two ", "three ", "four\n"}),
              Pattern(30000, 4)}),
      {},
      {9},
      Concat({Pattern(20000, 4), testsupport::WordText(600000, 5, {"alpha ", "beta ", "gamma\n"})}),
      {1, 2},
      testsupport::WordText(200000, 6, {"x", "yy", "zzz", " "}),
  };
  std::vector<StreamEntry> entries;
  for (size_t k = 0; k < data.size(); ++k) {
    entries.push_back(StreamEntry{std::string("e").append(std::to_string(k)), "", data[k].size(), 0, 0});
  }
  struct Case {
    int level;
    int windowBits;
  };
  for (const Case& c : {Case{1, 10}, Case{2, 10}, Case{3, 16}, Case{4, 10}, Case{5, 12},
                        Case{6, 10}, Case{7, 16}, Case{8, 10}, Case{9, 11}}) {
    CASE_TRACE(testing::Message() << "level " << c.level << " window " << c.windowBits);
    WriterOptions options;
    options.level = c.level;
    options.windowBits = c.windowBits;
    ChunkySource source(data);
    MemorySink sink;
    const StreamResult result = WriteArchiveStream(entries, source, sink, options);
    ASSERT_EQ(result.status, WriterStatus::kOk);
    ASSERT_EQ(sink.volumes.size(), 1u);
    EXPECT_EQ(sink.volumes[0], WholeInputImage(entries, data, options));
    EXPECT_EQ(result.archiveBytes, sink.volumes[0].size());
  }
}

// The first volume at install.q in dir, the followers as the reader names them.
VolumeFiles::NameOf NamesIn(const TempDir& dir) {
  return [&dir](int32_t number) {
    return dir.Native(VolumeFileName("install.q", number)).string();
  };
}

// Compares the file at path with what a generator of seed makes, piece by piece.
bool FileHoldsGenerated(const fs::path& path, uint32_t seed, uint64_t size) {
  std::ifstream in(path, std::ios::binary);
  Generator generator(seed);
  Bytes expected(1 << 20), got(1 << 20);
  for (uint64_t left = size; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, expected.size()));
    generator.Fill(expected.data(), n);
    if (!in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(n))) return false;
    if (!std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(n), got.begin()))
      return false;
    left -= n;
  }
  return in.peek() == std::ifstream::traits_type::eof();
}

TEST(StreamWriterTest, HundredsOfMegabytesRoundTripThroughVolumesCutInsideEntries) {
  // 200 MB, larger than the window and every buffer; volumes of 9 MB end inside entries.
  // The Win32 build runs under an emulator here, some fifty times slower: a sixteenth of it.
#ifdef _WIN32
  constexpr uint32_t kShift = 20 - 4;
#else
  constexpr uint32_t kShift = 20;
#endif
  const std::vector<StreamEntry> entries =
      Entries({90u << kShift, 0, (70u << kShift) + 12345, 1, 40u << kShift});
  WriterOptions options;
  options.level = 1;
  options.windowBits = 21;
  options.volumeSize = 9u << kShift;
  TempDir dir;
  GeneratedSource source(entries);
  VolumeFiles files(NamesIn(dir), nullptr);
  const StreamResult result = WriteArchiveStream(entries, source, files, options);
  ASSERT_EQ(result.status, WriterStatus::kOk);
  ASSERT_TRUE(files.Commit()) << files.Problem();
  ASSERT_GT(result.volumeCount, 2);
  uint64_t onDisk = 0;
  for (const std::string& name : files.Names()) onDisk += fs::file_size(name);
  EXPECT_EQ(onDisk, result.archiveBytes);

  testsupport::EventLog host;
  testsupport::DecodeHarness harness(dir, host);
  ASSERT_EQ(harness.OpenPath(dir.Path("install.q")), Ok);
  for (size_t k = 0; k < entries.size(); ++k) {
    CASE_TRACE(k);
    ASSERT_EQ(harness.DecodeNext(true), Ok);
    const fs::path out = dir.Native("out" + std::to_string(k + 1));
    EXPECT_TRUE(FileHoldsGenerated(out, static_cast<uint32_t>(k + 1), entries[k].size));
    fs::remove(out);
  }
}

TEST(StreamWriterTest, FailingInputStopsTheRunNamingTheEntryAndLeavesNoFile) {
  struct Case {
    const char* what;
    int64_t failingEntry;
    uint64_t failAt;
    bool shrinks;
    int64_t unopenable;
    WriterStatus status;
    size_t failedEntry;
  };
  const Case cases[] = {
      {"read error deep inside an entry", 2, 5u << 20, false, -1, WriterStatus::kReadFailed, 2},
      {"entry shorter than its size", 2, 3u << 20, true, -1, WriterStatus::kInputChanged, 2},
      {"entry that cannot be opened", -1, 0, false, 3, WriterStatus::kReadFailed, 3},
  };
  const std::vector<StreamEntry> entries = Entries({3u << 20, 0, 8u << 20, 100});
  for (const Case& c : cases) {
    CASE_TRACE(c.what);
    WriterOptions options;
    options.level = 1;
    options.volumeSize = 1u << 20;  // several volumes are on disk when it fails
    TempDir dir;
    GeneratedSource source(entries);
    source.failingEntry = c.failingEntry;
    source.failAt = c.failAt;
    source.shrinks = c.shrinks;
    source.unopenable = c.unopenable;
    {
      VolumeFiles files(NamesIn(dir), nullptr);
      const StreamResult result = WriteArchiveStream(entries, source, files, options);
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(result.failedEntry, c.failedEntry);
      EXPECT_GT(result.volumeCount, 1);
    }  // not committed: the files go with the object
    EXPECT_TRUE(fs::is_empty(dir.Native(""))) << fs::directory_iterator(dir.Native(""))->path();
  }
}

TEST(StreamWriterTest, ProgressMovesInsideAnEntryAndAFalseAnswerStops) {
  const std::vector<StreamEntry> entries = Entries({0, 1u << 20, 10});
  struct Told {
    std::vector<uint64_t> done;
    std::vector<size_t> entry;
    size_t stopAfter = SIZE_MAX;
  };
  WriterOptions options;
  options.level = 1;
  options.progress = [](void* context, uint64_t done, uint64_t total, size_t entry) {
    Told& told = *static_cast<Told*>(context);
    EXPECT_EQ(total, (1u << 20) + 10u);
    told.done.push_back(done);
    told.entry.push_back(entry);
    return told.done.size() < told.stopAfter;
  };
  {
    Told told;
    options.progressContext = &told;
    GeneratedSource source(entries);
    MemorySink sink;
    ASSERT_EQ(WriteArchiveStream(entries, source, sink, options).status, WriterStatus::kOk);
    // The megabyte entry reports several times, its done growing, before the last entry.
    const auto inside = std::count(told.entry.begin(), told.entry.end(), size_t{1});
    EXPECT_GE(inside, 8);
    EXPECT_TRUE(std::is_sorted(told.done.begin(), told.done.end()));
    EXPECT_EQ(told.entry.front(), 0u);
    EXPECT_EQ(told.entry.back(), kNoEntry);
    EXPECT_EQ(told.done.back(), (1u << 20) + 10u);
  }
  {
    Told told;
    told.stopAfter = 4;  // inside the megabyte entry
    options.progressContext = &told;
    GeneratedSource source(entries);
    MemorySink sink;
    EXPECT_EQ(WriteArchiveStream(entries, source, sink, options).status, WriterStatus::kStopped);
    EXPECT_EQ(told.done.size(), 4u);
    EXPECT_EQ(told.entry.back(), 1u);
  }
}

TEST(StreamWriterTest, VolumesAreBegunOnlyForBytesAndNumberedInOrder) {
  // A table that fills the first volume exactly: no empty follower is begun for it.
  const std::vector<StreamEntry> entries = Entries({300000, 0, 200000});
  WriterOptions options;
  options.level = 2;
  options.volumeSize = 65536;
  GeneratedSource source(entries);
  MemorySink sink;
  const StreamResult result = WriteArchiveStream(entries, source, sink, options);
  ASSERT_EQ(result.status, WriterStatus::kOk);
  ASSERT_EQ(static_cast<size_t>(result.volumeCount), sink.volumes.size());
  uint64_t total = 0;
  for (size_t k = 0; k < sink.volumes.size(); ++k) {
    EXPECT_EQ(sink.numbers[k], static_cast<int32_t>(k + 1));
    EXPECT_LE(sink.volumes[k].size(), options.volumeSize);
    if (k + 1 < sink.volumes.size()) {
      EXPECT_EQ(sink.volumes[k].size(), options.volumeSize);
    }
    if (k > 0) {
      EXPECT_GT(sink.volumes[k].size(), 2u);
      EXPECT_EQ(sink.volumes[k][0] | (sink.volumes[k][1] << 8), static_cast<int>(k + 1));
    }
    total += sink.volumes[k].size();
  }
  EXPECT_EQ(total, result.archiveBytes);
  // Joined without their numbers, the volumes are the archive of one volume.
  options.volumeSize = 0;
  GeneratedSource again(entries);
  MemorySink whole;
  ASSERT_EQ(WriteArchiveStream(entries, again, whole, options).status, WriterStatus::kOk);
  Bytes joined = sink.volumes[0];
  for (size_t k = 1; k < sink.volumes.size(); ++k)
    joined.insert(joined.end(), sink.volumes[k].begin() + 2, sink.volumes[k].end());
  EXPECT_EQ(joined, whole.volumes.at(0));
}

TEST(StreamWriterTest, StopsBeforeAVolumeNumberThatSixteenBitsCannotHold) {
  // Volumes of 3 bytes: each follower carries one byte after its number, so 400000 bytes
  // of input would need far more than the 65535 volumes a follower's number can name.
  const std::vector<StreamEntry> entries = Entries({400000});
  WriterOptions options;
  options.level = 1;
  options.volumeSize = 3;
  GeneratedSource source(entries);
  MemorySink sink;
  const StreamResult result = WriteArchiveStream(entries, source, sink, options);
  EXPECT_EQ(result.status, WriterStatus::kTooManyVolumes);
  ASSERT_FALSE(sink.numbers.empty());
  EXPECT_EQ(sink.numbers.back(), 65535);  // never a volume 65536, which would read as 0
  EXPECT_EQ(sink.volumes.back()[0] | (sink.volumes.back()[1] << 8), 65535);
}

TEST(StreamWriterTest, RefusesInputOfFourGigabytesBeforeReadingAnything) {
  const std::vector<StreamEntry> entries = Entries({0x7FFFFFFF, 0x7FFFFFFF, 1});
  GeneratedSource source(entries);
  MemorySink sink;
  const StreamResult result = WriteArchiveStream(entries, source, sink, {});
  EXPECT_EQ(result.status, WriterStatus::kInputTooLarge);
  EXPECT_EQ(source.opened, 0);
  EXPECT_TRUE(sink.volumes.empty());
}

// ---- Volume files ----------------------------------------------------------------------

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteVolume(VolumeFiles& files, int32_t number, const Bytes& bytes) {
  ASSERT_TRUE(files.BeginVolume(number)) << files.Problem();
  ASSERT_TRUE(files.Write(bytes.data(), bytes.size())) << files.Problem();
  ASSERT_TRUE(files.EndVolume());
}

TEST(VolumeFilesTest, VolumesAppearUnderTheirNamesOnlyAtCommitAndReplaceTheOldOnes) {
  TempDir dir;
  dir.Write("install.q", {0xEE});
  VolumeFiles files(NamesIn(dir), [](int32_t, const std::string&) { return true; });
  WriteVolume(files, 1, {1, 2, 3});
  WriteVolume(files, 2, {2, 0, 4});
  // Until the commit the old file is untouched and no follower exists.
  EXPECT_EQ(ReadAll(dir.Native("install.q")), Bytes{0xEE});
  EXPECT_FALSE(fs::exists(dir.Native("install.002")));
  ASSERT_TRUE(files.Commit());
  EXPECT_EQ(ReadAll(dir.Native("install.q")), (Bytes{1, 2, 3}));
  EXPECT_EQ(ReadAll(dir.Native("install.002")), (Bytes{2, 0, 4}));
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Native("")), fs::directory_iterator()), 2);
}

#ifndef _WIN32
TEST(VolumeFilesTest, ALinkIsWrittenThroughAndWhatIsNoRegularFileIsRefused) {
  TempDir dir;
  dir.Write("real\\target.q", {0xEE});
  fs::create_symlink(dir.Native("real/target.q"), dir.Native("install.q"));
  {
    VolumeFiles files(NamesIn(dir), nullptr);
    WriteVolume(files, 1, {7, 7});
    ASSERT_TRUE(files.Commit());
  }
  EXPECT_TRUE(fs::is_symlink(dir.Native("install.q")));
  EXPECT_EQ(ReadAll(dir.Native("real/target.q")), (Bytes{7, 7}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Native("real")), fs::directory_iterator()), 1);

  // A folder, a device, a link to either, a link that ends nowhere: refused, unchanged.
  fs::create_directory(dir.Native("folder.q"));
  fs::create_symlink("/dev/null", dir.Native("null.q"));
  fs::create_symlink(dir.Native("folder.q"), dir.Native("tofolder.q"));
  fs::create_symlink(dir.Native("loop.q"), dir.Native("loop.q"));
  for (const char* name : {"folder.q", "null.q", "tofolder.q", "loop.q"}) {
    CASE_TRACE(name);
    EXPECT_NE(VolumeTargetProblem(dir.Native(name).string()), "");
    VolumeFiles files([&](int32_t) { return dir.Native(name).string(); }, nullptr);
    EXPECT_FALSE(files.BeginVolume(1));
    EXPECT_NE(files.Problem().find(name), std::string::npos) << files.Problem();
  }
  EXPECT_EQ(VolumeTargetProblem(dir.Native("new.q").string()), "");  // created there
  EXPECT_TRUE(fs::is_directory(dir.Native("folder.q")));
}
#endif

TEST(VolumeFilesTest, AFollowerThatExistsIsReplacedOnlyWhenItIsTheArchivesOwn) {
  for (const bool own : {false, true}) {
    CASE_TRACE(own);
    TempDir dir;
    dir.Write("install.002", {2, 0, 0xEE});
    {
      VolumeFiles files(NamesIn(dir), [own](int32_t, const std::string&) { return own; });
      WriteVolume(files, 1, {1});
      if (own) {
        WriteVolume(files, 2, {2, 0, 5});
        ASSERT_TRUE(files.Commit());
      } else {
        EXPECT_FALSE(files.BeginVolume(2));
        EXPECT_TRUE(files.RefusedFollower());
        EXPECT_NE(files.Problem().find("install.002"), std::string::npos);
      }
    }
    // Refused, the run leaves the folder as it was: the other archive's follower alone.
    EXPECT_EQ(ReadAll(dir.Native("install.002")), own ? (Bytes{2, 0, 5}) : (Bytes{2, 0, 0xEE}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Native("")), fs::directory_iterator()),
              own ? 2 : 1);
  }
}

}  // namespace

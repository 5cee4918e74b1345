// Fuzz target bodies over the reading core: the input becomes archive volumes held in
// memory (the stream's memory source, so no input touches the disk), opened and decoded
// by the real reader, and every result is checked against what the core may answer. Only
// the round trip's extraction and the output paths make files, in a per-process sandbox. Memory and work stay bounded: windows are at most 2 MiB, and decoding stops
// (through OnProgress) once a few MiB of entry bytes have been produced for one input.
#include "tests/fuzz/targets.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/output_files.h"
#include "archive/status.h"
#include "archive/volume_stream.h"
#include "archive/writer/archive_writer.h"
#include "codec/entry_decoder.h"
#include "platform/faults.h"
#include "platform/platform.h"
#include "tests/fuzz/harness.h"
#include "tests/support/memory_volumes.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

// Entry bytes one input may make the decoder produce before OnProgress stops it. Garbage
// can code long matches at a small fraction of a bit each, so a table that claims 2 GB
// could otherwise keep one input busy for minutes. Progress comes every 2048 steps, at
// most 259 bytes each, so the overshoot stays under 530 KB. With the comparisons traced
// for the fuzzer a step costs about a microsecond, and inputs that spent 1 MiB of
// garbage literals took 6 to 9 s each on the shared machine; the bounds checked here
// show just as well within 256 KiB.
constexpr int64_t kDecodeBudget = int64_t{256} << 10;
// progressCountdown at program start: 2048 steps to the first periodic report.
constexpr uint16_t kProgressStart = 2048;
// Entry counts above this are skipped by the archive targets: reading a table of 65535
// records (each two allocations of texts) took 70 ms under the sanitizers against some
// 10 ms for a small table, and the deep table adds nothing the fuzzer can learn from that
// the first thousand records do not; the bad-archive tests open such a table in full.
constexpr uint32_t kMaxFuzzEntries = 1024;
// Volumes the chain target cuts its input into, at most.
constexpr size_t kMaxVolumes = 8;
// Entry bytes of one round trip after the repeats have been applied: the writer's parse
// of highly repetitive data at level 9 is the slowest part, and 64 KiB keeps it fast.
constexpr size_t kMaxRoundTripBytes = size_t{64} << 10;
// Volume files one round trip may write; smaller volume sizes are raised to fit.
constexpr size_t kMaxRoundTripVolumes = 32;
constexpr int kRoundTripMaxEntries = 4;
// Round-trip windows from 2^10 to 2^18. The writer's chains take 4 bytes per window byte,
// and at 2^21 (8 MiB of chains plus a 2 MiB window, set up for every input) a run took
// 80 ms of CPU under the sanitizers against 27 ms at 2^10; the 64 KiB of data never
// reach past 2^16 anyway. The open and decode targets take every windowBits.
constexpr int kRoundTripWindowChoices = 9;
constexpr uint16_t kRoundTripDate = (41 << 9) | (6 << 5) | 15;   // 2021-06-15
constexpr uint16_t kRoundTripTime = (13 << 11) | (45 << 5) | 15;  // 13:45:30

bool OneOf(int32_t code, std::initializer_list<int32_t> codes) {
  for (const int32_t allowed : codes)
    if (code == allowed) return true;
  return false;
}

// What Open may answer on any input when memory, opens and reads do not fail: the
// window is at most 2 MiB and the table at most 65535 records of texts under 32 KiB.
bool OpenCodeAllowed(int32_t code) {
  return OneOf(code, {Ok, UnsupportedVersion, VolumeOpenFailed, ReadFailed, BadArchive});
}
// What decoding an entry without output may answer on any input (plus Aborted when the
// harness's budget ran out).
bool SkipCodeAllowed(int32_t code) {
  return OneOf(code, {Ok, VolumeOpenFailed, ReadFailed, BadArchive, ChecksumMismatch});
}

// A host that never asks to retry a volume (so a missing one ends the chain), counts
// reports, checks the progress it is shown and stops decoding once the budget is spent,
// or once the input has failed: from then on the decoder reads nothing but zero bits,
// which no input can vary, until its next due flush (up to 2 MiB away in a large window).
// Going on over them took nine tenths of this target's time; what the decoder does then
// is the unit tests' to check.
class FuzzReader : public ArchiveReader {
 public:
  int32_t errors = 0;
  bool progressOutOfRange = false;
  bool budgetSpent = false;
  bool stoppedAfterFailure = false;
  int64_t finishedBytes = 0;  // bytes of the entries decoded to their end

  int32_t OnError(int32_t, void*) override {
    ++errors;
    return 0;
  }
  void OnStatus(int32_t, const char*) override {}
  int32_t OnProgress(int32_t done, int32_t total) override {
    // done counts the entry's bytes so far: 0 first, below total in between, total at
    // the end. A negative total (top bit of the size set) is only ever announced.
    if (done < 0 || (total >= 0 && done > total) || (total < 0 && done != 0))
      progressOutOfRange = true;
    const int64_t spent = finishedBytes + done;
    if (total > 0 && done == total) finishedBytes += total;
    if (spent > kDecodeBudget) {
      budgetSpent = true;
      return 0;
    }
    if (StreamStatus() != Ok && done < total) {
      stoppedAfterFailure = true;
      return 0;
    }
    return 1;
  }
};

// Everything about one open and decode that must not depend on how the bytes were cut
// into volumes.
struct Outcome {
  int32_t opened = -1;
  int32_t status = -1;
  int32_t entryCount = 0;
  std::vector<std::string> names;
  std::vector<uint32_t> sizes;
  std::vector<int32_t> results;     // per entry decoded, up to the first failure
  std::vector<uint16_t> checksums;  // the decoder's running checksum after each
  bool operator==(const Outcome&) const = default;
};

// Decodes entry i without output and checks that it ended where it had to.
int32_t SkipEntry(const Checker& check, FuzzReader& reader, int32_t i) {
  const ArchiveEntry& entry = reader.entries[i];
  const int32_t size = static_cast<int32_t>(entry.size);
  const int32_t result = entryDecoder.DecodeEntry(platform::kFileError, size, Skipping, entry.name);
  if (result == Aborted) {
    check.Require(reader.budgetSpent || reader.stoppedAfterFailure,
                  "Aborted without OnProgress asking for it");
    return result;
  }
  check.Require(SkipCodeAllowed(result), "decoding answered a code it has no reason for");
  if (size < 0) {
    check.Require(result == BadArchive, "a negative size did not give BadArchive");
    return result;
  }
  // The decoder runs steps while bytes remain, and no step makes more than 259 bytes, so
  // whatever it decodes it stops at most 258 bytes past the entry's size; before it only
  // when the stream failed (it looks at the stream at each due flush).
  check.Require(entryDecoder.remaining > -kMaxMatch, "decoding ran past the entry's size");
  check.Require(entryDecoder.remaining <= 0 || (StreamStatus() != Ok && result == StreamStatus()),
                "decoding stopped before the entry's size with the stream sound");
  check.Require(result != Ok || entryDecoder.remaining == 0, "Ok for an entry that overran");
  check.Require(result == Ok || reader.errors > 0, "a failed entry reported nothing");
  check.Require(entryDecoder.windowPos >= 0 && entryDecoder.windowPos < entryDecoder.windowSize,
                "window position outside the window");
  return result;
}

// Opens path, checks the table and, when decode is set, decodes every entry in order
// until the first failure; closes and checks that everything was given back.
Outcome OpenAndDecode(const Checker& check, const std::string& path, bool decode) {
  Outcome outcome;
  platform::ResetFaults();
  // The step count between progress reports runs on across archives for the life of the
  // process, and the budget is checked at those reports: start every input where the
  // process starts, so that an input gives the same outcome whatever ran before it.
  entryDecoder.progressCountdown = kProgressStart;
  {
    FuzzReader reader;
    outcome.opened = reader.Open(path.c_str());
    outcome.status = reader.status;
    check.Require(OpenCodeAllowed(outcome.opened), "Open answered a code it has no reason for");
    check.Require(OpenCodeAllowed(reader.status), "Open kept a status it has no reason for");
    check.Require(outcome.opened == Ok || reader.status == outcome.opened,
                  "Open's failure is not kept as the reader's status");
    check.Require(reader.status == Ok || reader.errors > 0, "a failed open reported nothing");
    if (reader.status == Ok) {
      check.Require(entryDecoder.window != nullptr, "an open reader without a window");
      outcome.entryCount = reader.entryCount;
      for (int32_t i = 0; i < reader.entryCount; ++i) {
        ArchiveEntry entry;
        check.Require(reader.GetEntry(i, entry) == Ok, "GetEntry refused a record in range");
        check.Require(entry.name != nullptr && entry.comment != nullptr, "a record without texts");
        check.Require(entry.commentLength >= 0 && entry.commentLength <= 32767,
                      "comment length outside a counted string's range");
        outcome.names.emplace_back(entry.name);
        outcome.sizes.push_back(entry.size);
      }
      ArchiveEntry past;
      check.Require(reader.GetEntry(reader.entryCount, past) == NoMoreEntries,
                    "GetEntry past the table did not give NoMoreEntries");
    }
    for (int32_t i = 0; decode && reader.status == Ok && i < reader.entryCount; ++i) {
      const int32_t result = SkipEntry(check, reader, i);
      outcome.results.push_back(result);
      outcome.checksums.push_back(entryDecoder.checksum);
      if (result != Ok) break;
    }
    check.Require(!reader.progressOutOfRange, "progress outside the entry's size");
    reader.Close();
    check.RequireReleased();
  }
  check.Require(activeReader == nullptr, "the reader stayed registered after it was destroyed");
  return outcome;
}

// The entry count in the header of archive, when it has one.
bool TooManyEntries(const uint8_t* archive, size_t size) {
  return size >= 6 && static_cast<uint32_t>(archive[4] | (archive[5] << 8)) > kMaxFuzzEntries;
}

// ---- Volume chain -----------------------------------------------------------------------

// Leading bytes: control (bits 0-2: volumes - 1; bit 3: the pieces are written as they
// come, numbers included, instead of behind a correct number), then one byte per cut
// (the length of each volume's share but the last). The rest is the archive.
struct VolumeCut {
  bool raw = false;
  std::vector<Bytes> volumes;
  Bytes whole;  // the archive bytes uncut
};

VolumeCut CutIntoVolumes(const uint8_t* data, size_t size) {
  VolumeCut cut;
  if (size == 0) return cut;
  const size_t count = std::min<size_t>(1 + (data[0] & 7), kMaxVolumes);
  cut.raw = (data[0] & 8) != 0;
  size_t at = 1;
  std::vector<size_t> shares;
  for (size_t k = 1; k < count && at < size; ++k) shares.push_back(data[at++]);
  cut.whole.assign(data + at, data + size);
  size_t from = 0;
  for (size_t k = 0; k <= shares.size(); ++k) {
    const size_t share = k < shares.size() ? std::min(shares[k], cut.whole.size() - from)
                                           : cut.whole.size() - from;
    Bytes volume;
    if (k > 0 && !cut.raw) {
      volume.push_back(static_cast<uint8_t>((k + 1) & 0xFF));
      volume.push_back(static_cast<uint8_t>((k + 1) >> 8));
    }
    volume.insert(volume.end(), cut.whole.begin() + static_cast<std::ptrdiff_t>(from),
                  cut.whole.begin() + static_cast<std::ptrdiff_t>(from + share));
    cut.volumes.push_back(std::move(volume));
    from += share;
  }
  return cut;
}

// Where the archive targets hold their volumes: the path that the stream opens first.
constexpr const char* kArchivePath = "C:\\fuzz\\install.q";
constexpr const char* kSingleVolumePath = "C:\\fuzz\\single\\install.q";

// ---- Round trip --------------------------------------------------------------------------

struct RoundTripInput {
  WriterOptions options;
  std::vector<WriterEntry> entries;
};

// Leading bytes: windowBits (10 + b % 9), level (1 + b % 9), volume size (b < 128: one
// volume, else 16 + (b - 128) * 8 bytes), entry count (1 + b % 4). Each entry: a length
// byte (the last entry takes all that is left instead), a repeat byte (1 + b % 32), then
// that many bytes, repeated; the total is cut at kMaxRoundTripBytes.
RoundTripInput ParseRoundTrip(const uint8_t* data, size_t size) {
  size_t at = 0;
  const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  RoundTripInput input;
  input.options.windowBits = 10 + next() % kRoundTripWindowChoices;
  input.options.level = 1 + next() % 9;
  const uint8_t volumeByte = next();
  input.options.volumeSize = volumeByte < 128 ? 0 : 16 + (volumeByte - 128u) * 8u;
  const int count = 1 + next() % kRoundTripMaxEntries;
  size_t total = 0;
  for (int k = 0; k < count; ++k) {
    const size_t lengthByte = next();
    const size_t repeats = 1 + next() % 32;
    const size_t left = size - std::min(at, size);
    const size_t length = k + 1 == count ? left : std::min(lengthByte, left);
    WriterEntry entry;
    entry.name = "e";
    entry.name += std::to_string(k);
    entry.dosDate = kRoundTripDate;
    entry.dosTime = kRoundTripTime;
    for (size_t r = 0; r < repeats && total + length <= kMaxRoundTripBytes; ++r) {
      entry.data.insert(entry.data.end(), data + at, data + at + length);
      total += length;
    }
    at += length;
    input.entries.push_back(std::move(entry));
  }
  return input;
}

// The writer's image cut into at most kMaxRoundTripVolumes volumes.
std::vector<Bytes> RoundTripVolumes(const Checker& check, const RoundTripInput& input) {
  WriterOptions single = input.options;
  single.volumeSize = 0;
  const WriterResult written = WriteArchive(input.entries, single);
  check.Require(written.status == WriterStatus::kOk, "the writer refused entries within limits");
  if (written.status != WriterStatus::kOk) return {};
  const Bytes& image = written.volumes[0];
  uint32_t volumeSize = input.options.volumeSize;
  const size_t least = image.size() / kMaxRoundTripVolumes + 3;
  if (volumeSize != 0 && volumeSize < least) volumeSize = static_cast<uint32_t>(least);
  std::vector<Bytes> volumes;
  check.Require(SplitIntoVolumes(image, volumeSize, volumes) == WriterStatus::kOk,
                "the writer could not cut its own image");
  return volumes;
}

void CheckExtracted(const Checker& check, const RoundTripInput& input, const std::string& dest) {
  const Sandbox& box = Sandbox::Get();
  size_t files = 0;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(box.Native(dest), error)) {
    (void)item;
    ++files;
  }
  check.Require(files == input.entries.size(), "extraction made other files than the entries");
  for (const WriterEntry& entry : input.entries) {
    check.Require(ReadFile(box.Native(dest) / entry.name) == entry.data,
                  "an entry did not come back byte for byte");
  }
}

// ---- Output paths -----------------------------------------------------------------------

// Leading byte: bit 0 is useStoredPaths. Then the destination up to the first NUL, then
// the stored name up to the next NUL (or the end).
struct PathInput {
  int32_t useStoredPaths = 0;
  std::string destDir;
  std::string storedName;
};

PathInput ParsePathInput(const uint8_t* data, size_t size) {
  PathInput input;
  if (size == 0) return input;
  input.useStoredPaths = data[0] & 1;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  const size_t split = static_cast<size_t>(std::find(text, text + length, '\0') - text);
  input.destDir.assign(text, split);
  if (split < length) {
    const char* name = text + split + 1;
    input.storedName.assign(name, std::find(name, text + length, '\0'));
  }
  return input;
}

void CheckFormedPath(const Checker& check, const PathInput& input) {
  char path[kOutputPathSize];
  std::memset(path, 'x', sizeof path);
  const bool formed = OutputPath(input.destDir.c_str(), input.storedName.c_str(),
                                 input.useStoredPaths, path);
  const size_t length = static_cast<size_t>(std::find(path, path + sizeof path, '\0') - path);
  check.Require(length < sizeof path, "the output path ran past its buffer");
  if (!formed) {
    check.Require(length == 0, "a refused output path left text behind");
    return;
  }
  const std::string formedPath(path, length);
  const std::string& dir = input.destDir;
  check.Require(formedPath.compare(0, dir.size(), dir) == 0, "the path does not start with destDir");
  std::string rest = formedPath.substr(std::min(dir.size(), formedPath.size()));
  if (!dir.empty() && dir.back() != '\\') {
    check.Require(!rest.empty() && rest[0] == '\\', "no separator after destDir");
    if (!rest.empty()) rest.erase(0, 1);
  }
  check.Require(!MayLeave(rest), "the output path leads outside the destination");
}

// Where CheckCreatedFile puts its destination: a few levels down, so that a path that got
// out would land in a folder the walk below still sees.
constexpr const char* kDestParents[] = {"1", "1/2", "1/2/3", "1/2/3/4"};
constexpr const char* kDest = "1/2/3/4/dest";

bool InsideDest(const std::string& relative) {
  for (const char* parent : kDestParents)
    if (relative == parent) return true;
  const std::string dest = kDest;
  return relative.compare(0, dest.size(), dest) == 0 &&
         (relative.size() == dest.size() || relative[dest.size()] == '/');
}

// Creates the path for the stored name in a real destination and checks that nothing
// appeared beside it.
void CheckCreatedFile(const Checker& check, const PathInput& input) {
  const Sandbox& box = Sandbox::Get();
  box.Fresh("paths");
  fs::create_directories(box.Native("paths") / kDest);
  const std::string dest = WindowsForm(box.Native("paths") / kDest);
  char path[kOutputPathSize];
  if (!OutputPath(dest.c_str(), input.storedName.c_str(), input.useStoredPaths, path)) return;
  platform::ResetFaults();
  platform::Faults().messageBoxAnswerer = [](const char*, const char*) {};
  const platform::FileHandle file = CreateOutputFile(path);
  if (file != platform::kFileError) FinishOutputFile(file, 0, 0);
  check.Require(platform::Counters().openFiles == 0, "the output file stayed open");
  platform::ResetFaults();
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(box.Native("paths"), error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string relative = it->path().lexically_relative(box.Native("paths")).generic_string();
    check.Require(InsideDest(relative), "a file or directory was made outside the destination");
  }
}

}  // namespace

int FuzzOpenArchive(const uint8_t* data, size_t size) {
  const Checker check("open_archive");
  if (TooManyEntries(data, size)) return 0;
  testsupport::MemoryVolumes volumes;
  OpenAndDecode(check, volumes.AddChain(kArchivePath, {Bytes(data, data + size)}), false);
  return 0;
}

int FuzzDecodeEntries(const uint8_t* data, size_t size) {
  const Checker check("decode_entries");
  if (TooManyEntries(data, size)) return 0;
  testsupport::MemoryVolumes volumes;
  OpenAndDecode(check, volumes.AddChain(kArchivePath, {Bytes(data, data + size)}), true);
  return 0;
}

int FuzzVolumeChain(const uint8_t* data, size_t size) {
  const Checker check("volume_chain");
  const VolumeCut cut = CutIntoVolumes(data, size);
  if (cut.volumes.empty() || TooManyEntries(cut.whole.data(), cut.whole.size())) return 0;
  testsupport::MemoryVolumes volumes;
  const Outcome chained = OpenAndDecode(check, volumes.AddChain(kArchivePath, cut.volumes), true);
  if (cut.raw) return 0;  // numbers of its own: no single volume reads the same
  const Outcome single =
      OpenAndDecode(check, volumes.AddChain(kSingleVolumePath, {cut.whole}), true);
  check.Require(chained == single, "the volume chain reads differently from one volume");
  return 0;
}

int FuzzRoundTrip(const uint8_t* data, size_t size) {
  const Checker check("round_trip");
  const RoundTripInput input = ParseRoundTrip(data, size);
  const std::vector<Bytes> volumes = RoundTripVolumes(check, input);
  if (volumes.empty()) return 0;
  testsupport::MemoryVolumes held;
  const std::string path = held.AddChain(kArchivePath, volumes);
  const Sandbox& box = Sandbox::Get();
  box.Fresh("trip-out");
  const std::string dest = box.Path("trip-out");
  platform::ResetFaults();
  {
    FuzzReader reader;
    check.Require(reader.Open(path.c_str()) == Ok && reader.status == Ok,
                  "the writer's archive did not open");
    check.Require(reader.entryCount == static_cast<int32_t>(input.entries.size()),
                  "entry count differs");
    for (int32_t i = 0; reader.status == Ok && i < reader.entryCount; ++i) {
      ArchiveEntry entry;
      reader.GetEntry(i, entry);
      const WriterEntry& written = input.entries[static_cast<size_t>(i)];
      check.Require(written.name == entry.name && entry.size == written.data.size() &&
                        entry.dosDate == written.dosDate && entry.dosTime == written.dosTime,
                    "a record of the table differs from what was written");
    }
    check.Require(reader.Extract(-1, dest.c_str(), 0) == Ok, "extracting the archive failed");
    check.Require(reader.errors == 0, "a sound archive raised an error");
    reader.Close();
    check.RequireReleased();
  }
  CheckExtracted(check, input, "trip-out");
  return 0;
}

int FuzzOutputPath(const uint8_t* data, size_t size) {
  const Checker check("output_path");
  const PathInput input = ParsePathInput(data, size);
  CheckFormedPath(check, input);
  CheckCreatedFile(check, input);
  return 0;
}


}  // namespace fuzz

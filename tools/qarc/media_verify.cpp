/*
 * Reads a finished disc back from its folder and answers with an exit code, stopping at the first
 * problem found. VerifyDisc drives the checks from cheap to costly: the stub, the archive's
 * header, the extractions setup.exe makes, then a decode of the whole table, and last the room on
 * the medium. The helpers return an empty string for success or a problem text, which VerifyDisc
 * turns into a message and the fatal code through Fail. A DiscArchive, filled once by FindVolumes,
 * carries the archive's path and its shown name through these steps. ParseMedium and DiscFootprint
 * stand apart from that path: they read a medium's capacity and estimate the room a folder takes.
 */
#include "tools/qarc/media_verify.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "archive/status.h"
#include "archive/writer/archive_writer.h"
#include "tools/kit/paths.h"
#include "tools/qarc/cli_reader.h"
#include "tools/kit/dos_time.h"
#include "tools/qarc/exit_codes.h"
#include "tools/qarc/media_branding.h"
#include "tools/qarc/options.h"

namespace fs = std::filesystem;

namespace {


// Stream-buffer iterators copy each byte as it is, where formatted reading would skip whitespace.
// An empty file gives true with bytes empty; only a file that does not open is turned away before
// bytes is touched.
bool ReadWhole(const fs::path& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The file of folder named name without regard to case (a disc taken out of an image may
// hold its names in either case); empty when there is none.
fs::path FindInFolder(const std::string& folder, const std::string& name) {
  // The error_code overloads keep a folder that cannot be read from throwing: it ends the loop and
  // gives the same empty path as a name that is not there. If two names differ only in case, the
  // first one the system lists wins, and that order is unspecified.
  std::error_code code;
  for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
    if (SameNameIgnoringCase(it->path().filename().string(), name)) return it->path();
  return {};
}

// Returns the fatal code so that a caller can report a problem and leave in one statement.
int Fail(const std::string& subject, const std::string& problem) {
  std::fprintf(stderr, "qarc: %s: %s\n", ForTerminal(subject).c_str(), problem.c_str());
  return kExitFatal;
}

// The archive as the checks share it. The first volume is also the first element of volumes; the
// followers come after it in number order.
struct DiscArchive {
  std::string path;      // install.q in the system's form
  std::string shown;     // as messages name it
  std::vector<std::pair<std::string, uint64_t>> volumes;  // names and sizes
};

// Bytes, size and time of an entry against the payload file stored under its name.
std::string CompareWithPayload(const ArchiveEntry& entry, const InputFile& file,
                               const fs::path* extracted) {
  // The cheap comparisons come first, so the files are read into memory only when size and time
  // already agree.
  if (entry.size != file.size) return "size differs from the payload's";
  DosDateTime time;
  // DOS times count in steps of two seconds, so the payload's time goes through the same
  // conversion before the two are compared. Compared directly, a file saved at an odd second would
  // differ from its own entry.
  ToDosDateTime(file.modified, false, time);
  if (entry.dosDate != time.date || entry.dosTime != time.time) return "time differs from the payload's";
  // A null extracted asks for size and time alone, as TestEveryEntry does, having just decoded the
  // entry.
  if (extracted == nullptr) return "";
  std::vector<uint8_t> got, want;
  if (!ReadWhole(*extracted, got)) return "cannot read what was extracted";
  if (!ReadWhole(fs::path(file.path), want)) return "cannot read the payload's file";
  return got == want ? "" : "bytes differ from the payload's";
}

// The match is exact, case included, unlike the search by setup.exe's names. Null means either
// that there is no payload or that the name is not in it, so callers look at settings.payload to
// tell the two apart.
const InputFile* PayloadFile(const VerifySettings& settings, const std::string& storedName) {
  if (settings.payload == nullptr) return nullptr;
  for (const InputFile& file : *settings.payload)
    if (file.storedName == storedName) return &file;
  return nullptr;
}

// One of setup.exe's extractions: a reader of its own, the first entry whose name equals
// name without regard to case, extracted without its folders into destination.
// found: whether the table holds it. Returns "" or the problem.
std::string ExtractAsSetupDoes(const DiscArchive& disc, const VerifySettings& settings,
                               const std::string& name, const std::string& destination,
                               bool& found) {
  CliReader reader(disc.shown);
  found = false;
  if (reader.OpenArchive(ToCorePath(disc.path)) != Ok) return "install.q cannot be opened";
  ArchiveEntry entry;
  int32_t index = 0;
  for (; index < reader.entryCount; ++index) {
    if (reader.GetEntry(index, entry) != Ok) return "the table cannot be read";
    if (SameNameIgnoringCase(entry.name, name)) break;
  }
  // A name missing from the table is no problem at this level: the result is empty and found stays
  // false. VerifyDisc decides which names may be missing.
  if (index == reader.entryCount) return "";
  found = true;
  reader.BeginEntry(entry.name);
  if (reader.Extract(index, ToCorePath(destination).c_str(), 0) != Ok)
    return "setup.exe could not take it out of install.q";
  // The file may have been written under the table's spelling of the name, such as INSTALL.EXE for
  // install.exe, hence the search without regard to case.
  const fs::path extracted = FindInFolder(destination, name);
  if (extracted.empty()) return "setup.exe would not find it after extraction";
  const InputFile* file = PayloadFile(settings, entry.name);
  if (settings.payload != nullptr && file == nullptr) return "not in the payload";
  return file == nullptr ? "" : CompareWithPayload(entry, *file, &extracted);
}

// Every entry decoded and its checksum compared; with the payload, every file of it on
// the disc with its size and time. Sets files and bytes.
std::string TestEveryEntry(const DiscArchive& disc, const VerifySettings& settings,
                           size_t& files, uint64_t& bytes) {
  CliReader reader(disc.shown);
  if (reader.OpenArchive(ToCorePath(disc.path)) != Ok) return "install.q cannot be opened";
  files = 0;
  bytes = 0;
  // Stored names met on the disc, filled only when there is a payload. The loop checks disc
  // against payload; the pass after it uses this map to check payload against disc.
  std::map<std::string, bool> seen;
  for (int32_t index = 0; index < reader.entryCount; ++index) {
    ArchiveEntry entry;
    if (reader.GetEntry(index, entry) != Ok) return "the table cannot be read";
    reader.BeginEntry(entry.name);
    // DecodeNext takes no index, so it has to run once for each entry in table order. It therefore
    // comes before the continue below, and a disc checked without a payload is still decoded in
    // full.
    if (reader.DecodeNext(platform::kFileError) != Ok) return "install.q is damaged";
    ++files;
    bytes += entry.size;
    if (settings.payload == nullptr) continue;
    const InputFile* file = PayloadFile(settings, entry.name);
    const std::string shownName = ForDisplay(NameForSystem(entry.name, settings.page));
    if (file == nullptr) return shownName + ": on the disc but not in the payload";
    const std::string problem = CompareWithPayload(entry, *file, nullptr);
    if (!problem.empty()) return shownName + ": " + problem;
    seen[entry.name] = true;
  }
  if (settings.payload != nullptr)
    for (const InputFile& file : *settings.payload)
      if (!seen.count(file.storedName)) return file.path + ": in the payload but not on the disc";
  return "";
}

// The header the writer puts down: "DS", version 0.90, and a zero in the byte the reader
// does not interpret, so that a flipped bit there is found as well.
std::string CheckHeader(const DiscArchive& disc) {
  std::ifstream in(fs::path(disc.path), std::ios::binary);
  unsigned char header[8] = {};
  if (!in.read(reinterpret_cast<char*>(header), 8)) return "shorter than its header";
  if (header[0] != 'D' || header[1] != 'S') return "not an archive (no signature)";
  // Bytes 2 and 3 are the version, 0 and 90, and byte 6 is the window size in bits, held to the
  // range the writer accepts. Bytes 4 and 5 are not looked at here.
  if (header[2] != 0 || header[3] != 90 || header[6] < kWriterMinWindowBits ||
      header[6] > kWriterMaxWindowBits || header[7] != 0)
    return "the header is not the one qarc writes";
  return "";
}

DiscArchive FindVolumes(const fs::path& first, const std::string& shownDisc) {
  DiscArchive disc;
  disc.path = first.string();
  disc.shown = shownDisc + "/" + first.filename().string();
  std::error_code code;
  disc.volumes.emplace_back(first.filename().string(), fs::file_size(first, code));
  // Followers are numbered from 2, and the search ends at the first number without a file: with
  // volumes 1, 2 and 4 present, only 1 and 2 are listed. The list serves the printed summary; the
  // readers open the archive by its path.
  for (int32_t number = 2; number <= 65535; ++number) {
    const fs::path follower(ForDisplay(VolumeFileName(ToCorePath(disc.path), number)));
    if (!fs::is_regular_file(follower, code)) break;
    disc.volumes.emplace_back(follower.filename().string(), fs::file_size(follower, code));
  }
  return disc;
}

}  // namespace

bool ParseMedium(const std::string& text, Medium& medium) {
  // Capacities are sectors times 2048 bytes: cd700 is 360000 * 2048 = 737280000. A match takes the
  // table's spelling, so "CD700" is shown as "cd700".
  static const struct {
    const char* name;
    uint64_t bytes;
  } kKnown[] = {{"cd650", 333000ull * 2048}, {"cd700", 360000ull * 2048}, {"dvd", 2295104ull * 2048}};
  for (const auto& known : kKnown)
    if (SameNameIgnoringCase(text, known.name)) {
      medium = {known.name, known.bytes};
      return true;
    }
  uint64_t bytes = 0;
  // A plain size needs at least one byte and at most 13 digits before the unit: "700M" gives 700 *
  // 1048576 = 734003200, while "0" is refused. On failure medium is left as it was.
  if (!ParseNumber(text, {1, UINT64_MAX, 13, "kMG"}, bytes)) return false;
  medium = {text, bytes};
  return true;
}

uint64_t DiscFootprint(const std::string& folder) {
  // An empty folder thus starts at 262144 + 4096 = 266240 bytes.
  uint64_t bytes = 256 * 1024 + 2 * 2048;  // the root folder in both name sets
  std::error_code code;
  for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    if (it->is_directory(code)) {
      bytes += 2 * 2048;
    } else {
      // Adding 2047 before the division rounds up to whole sectors: 2049 bytes take 4096, 2048
      // take 2048, and an empty file takes none.
      bytes += (it->file_size(code) + 2047) / 2048 * 2048;
    }
  }
  return bytes;
}

// The order matters for the message: a disc with several problems is reported for the earliest
// check it fails, so a damaged archive is named before a disc that is too large.
int VerifyDisc(const VerifySettings& settings) {
  // The stub.
  const fs::path stubPath = FindInFolder(settings.disc, "setup.exe");
  if (stubPath.empty()) return Fail(settings.shownName, "no setup.exe on the disc");
  std::vector<uint8_t> stub;
  std::string stubSummary;
  if (!ReadWhole(stubPath, stub)) return Fail(settings.shownName + "/setup.exe", "cannot read");
  std::string problem = CheckStub(stub, stubSummary);
  if (!problem.empty()) return Fail(settings.shownName + "/setup.exe", problem);

  // The archive and its followers.
  const fs::path first = FindInFolder(settings.disc, "install.q");
  if (first.empty()) return Fail(settings.shownName, "no install.q on the disc");
  const DiscArchive disc = FindVolumes(first, settings.shownName);
  problem = CheckHeader(disc);
  if (!problem.empty()) return Fail(disc.shown, problem);

  // setup.exe's four extractions, one open each, in its order.
  TemporaryFolder temporary("qarc-verify-");
  if (!temporary.Made()) return Fail(settings.shownName, "cannot make a temporary folder");
  std::string extractedNames, missingLibraries;
  int libraries = 0;
  for (int i = 0; i < 4; ++i) {
    bool found = false;
    problem = ExtractAsSetupDoes(disc, settings, kSetupNames[i], temporary.Path().string(), found);
    if (!problem.empty()) return Fail(disc.shown, std::string(kSetupNames[i]) + ": " + problem);
    // Positions 0 and 1 are the libraries, which may be absent and are only noted; from
    // kFirstRequiredName on, an absent name fails the disc.
    if (!found && i >= kFirstRequiredName)
      return Fail(disc.shown, std::string("no ") + kSetupNames[i] + ": setup.exe needs it");
    if (found) {
      extractedNames += extractedNames.empty() ? kSetupNames[i] : std::string(", ") + kSetupNames[i];
      libraries += i < kFirstRequiredName ? 1 : 0;
    } else {
      missingLibraries += missingLibraries.empty() ? kSetupNames[i] : std::string(", ") + kSetupNames[i];
    }
  }

  size_t files = 0;
  uint64_t bytes = 0;
  problem = TestEveryEntry(disc, settings, files, bytes);
  if (!problem.empty()) return Fail(disc.shown, problem);
  // A disc that fills the medium exactly passes. This test also keeps the unsigned subtraction for
  // the bytes left, further down, from wrapping below zero.
  if (settings.discBytes > settings.medium.bytes)
    return Fail(settings.shownName, "the disc takes " + std::to_string(settings.discBytes) +
                                        " bytes, more than " + settings.medium.name + " holds (" +
                                        std::to_string(settings.medium.bytes) + ")");

  // quiet drops only this checklist; failures and the library warning still reach standard error.
  if (!settings.quiet) {
    uint64_t archiveBytes = 0;
    std::string volumeList;
    for (const auto& [name, size] : disc.volumes) {
      archiveBytes += size;
      volumeList += (volumeList.empty() ? "" : ", ") + name + " " + std::to_string(size);
    }
    std::printf("  setup.exe    %zu bytes: %s\n", stub.size(), stubSummary.c_str());
    std::printf("  install.q    %zu volume%s, %llu bytes (%s)\n", disc.volumes.size(),
                disc.volumes.size() == 1 ? "" : "s", static_cast<unsigned long long>(archiveBytes),
                volumeList.c_str());
    std::printf("  files        %zu, %llu bytes, every checksum right%s\n", files,
                static_cast<unsigned long long>(bytes),
                settings.payload ? ", sizes and times as in the payload" : "");
    std::printf("  setup reads  %s%s%s\n", extractedNames.c_str(),
                settings.payload ? " (bytes as in the payload)" : "",
                missingLibraries.empty() ? "" : ("; not on the disc: " + missingLibraries).c_str());
    std::printf("  medium       %s: %llu of %llu bytes used, %llu left\n", settings.medium.name.c_str(),
                static_cast<unsigned long long>(settings.discBytes),
                static_cast<unsigned long long>(settings.medium.bytes),
                static_cast<unsigned long long>(settings.medium.bytes - settings.discBytes));
    std::printf("%s: verified\n", ForTerminal(settings.shownName).c_str());
  }
  // Neither library or both is accepted; exactly one gives a warning, since the rest of the disc
  // has passed by now.
  if (libraries == 1) {
    std::fprintf(stderr, "qarc: %s: only one of mfc30.dll and msvcrt20.dll: on the Windows NT "
                         "family setup.exe installs both or the system is half set up\n",
                 ForTerminal(settings.shownName).c_str());
    return kExitWarning;
  }
  return kExitOk;
}

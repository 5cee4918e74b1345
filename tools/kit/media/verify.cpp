// The disc's check. The archive is opened by a reader of its own for each of setup.exe's
// extractions, as setup.exe opens it, and by one more for the test of every entry; the
// first thing that fails ends the check with one problem that says what setup.exe would
// meet.
#include "tools/kit/media/verify.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "app/setup_contract.h"
#include "archive/archive_format.h"
#include "archive/archive_reader.h"
#include "archive/status.h"
#include "archive/writer/archive_writer.h"
#include "tools/kit/dos_time.h"
#include "tools/kit/files.h"
#include "tools/kit/media/branding.h"
#include "tools/kit/media/digest_file.h"
#include "tools/kit/media/image_writer.h"
#include "tools/kit/media/signing.h"
#include "tools/kit/paths.h"

namespace fs = std::filesystem;

namespace {

// What every step of the check shares: the settings, and the reporter that hears the
// progress and may stop the check.
struct DiscCheck {
  const VerifySettings& settings;
  Reporter& reporter;
  bool stopped = false;  // the reporter answered false: the check ends there
};

// A reader as setup.exe is one: nobody to ask for a missing volume (the base answers no),
// no words of its own; the check words what failed itself. Its progress goes to the
// check's reporter. Closed when it goes.
class DiscReader : public ArchiveReader {
 public:
  explicit DiscReader(DiscCheck& check) : check_(check) {}
  ~DiscReader() { Close(); }
  // Ok when the archive is open and its entries can be decoded.
  int32_t OpenArchive(const std::string& path) {
    const int32_t result = Open(ToCorePath(path).c_str());
    return result != Ok ? result : status;
  }
  int32_t OnProgress(int32_t done, int32_t total) override {
    check_.stopped = check_.stopped ||
                     !check_.reporter.Progress(static_cast<uint64_t>(done), static_cast<uint64_t>(total), "");
    return check_.stopped ? 0 : 1;
  }

 private:
  DiscCheck& check_;
};

// The file of folder named name without regard to case (a disc taken out of an image may
// hold its names in either case); empty when there is none.
fs::path FindInFolder(const std::string& folder, const std::string& name) {
  std::error_code code;
  for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
    if (SameNameIgnoringCase(it->path().filename().string(), name)) return it->path();
  return {};
}

struct DiscArchive {
  std::string path;   // install.q in the system's form
  std::string shown;  // as problems name it
  std::vector<std::pair<std::string, uint64_t>> volumes;  // names and sizes
};

// Bytes, size and time of an entry against the payload file stored under its name.
std::string CompareWithPayload(const ArchiveEntry& entry, const InputFile& file,
                               const fs::path* extracted) {
  if (entry.size != file.size) return "size differs from the payload's";
  DosDateTime time;
  ToDosDateTime(file.modified, false, time);
  if (entry.dosDate != time.date || entry.dosTime != time.time) return "time differs from the payload's";
  if (extracted == nullptr) return "";
  std::vector<uint8_t> got, want;
  if (!ReadWholeFile(*extracted, got)) return "cannot read what was extracted";
  if (!ReadWholeFile(fs::path(file.path), want)) return "cannot read the payload's file";
  return got == want ? "" : "bytes differ from the payload's";
}

const InputFile* PayloadFile(const VerifySettings& settings, const std::string& storedName) {
  if (settings.payload == nullptr) return nullptr;
  for (const InputFile& file : *settings.payload)
    if (file.storedName == storedName) return &file;
  return nullptr;
}

// One of setup.exe's extractions: a reader of its own, the first entry whose name equals
// name without regard to case, extracted without its folders into destination.
// found: whether the table holds it. Returns "" or the problem.
std::string ExtractAsSetupDoes(const DiscArchive& disc, DiscCheck& check, const std::string& name,
                               const std::string& destination, bool& found) {
  const VerifySettings& settings = check.settings;
  DiscReader reader(check);
  found = false;
  if (reader.OpenArchive(disc.path) != Ok) return "install.q cannot be opened";
  ArchiveEntry entry;
  int32_t index = 0;
  for (; index < reader.entryCount; ++index) {
    if (reader.GetEntry(index, entry) != Ok) return "the table cannot be read";
    if (SameNameIgnoringCase(entry.name, name)) break;
  }
  if (index == reader.entryCount) return "";
  found = true;
  if (reader.Extract(index, ToCorePath(destination).c_str(), 0) != Ok)
    return "setup.exe could not take it out of install.q";
  const fs::path extracted = FindInFolder(destination, name);
  if (extracted.empty()) return "setup.exe would not find it after extraction";
  const InputFile* file = PayloadFile(settings, entry.name);
  if (settings.payload != nullptr && file == nullptr) return "not in the payload";
  return file == nullptr ? "" : CompareWithPayload(entry, *file, &extracted);
}

// Every entry decoded and its checksum compared; with the payload, every file of it on
// the disc with its size and time. Sets files and bytes.
std::string TestEveryEntry(const DiscArchive& disc, DiscCheck& check, size_t& files, uint64_t& bytes) {
  const VerifySettings& settings = check.settings;
  DiscReader reader(check);
  if (reader.OpenArchive(disc.path) != Ok) return "install.q cannot be opened";
  files = 0;
  bytes = 0;
  std::map<std::string, bool> seen;
  for (int32_t index = 0; index < reader.entryCount; ++index) {
    ArchiveEntry entry;
    if (reader.GetEntry(index, entry) != Ok) return "the table cannot be read";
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

// The header the writer puts down: the signature, version 0.90, and a zero in the byte
// the reader does not interpret, so that a flipped bit there is found as well.
std::string CheckHeader(const DiscArchive& disc) {
  std::ifstream in(fs::path(disc.path), std::ios::binary);
  uint8_t header[kHeaderSize] = {};
  if (!in.read(reinterpret_cast<char*>(header), kHeaderSize)) return "shorter than its header";
  if (!HasSignature(header)) return "not an archive (no signature)";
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
  for (int32_t number = 2; number <= 65535; ++number) {
    const fs::path follower(ForDisplay(VolumeFileName(ToCorePath(disc.path), number)));
    if (!fs::is_regular_file(follower, code)) break;
    disc.volumes.emplace_back(follower.filename().string(), fs::file_size(follower, code));
  }
  return disc;
}

std::string JoinedWithCommas(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

// What setup.exe's four extractions found, for the checklist.
struct SetupReads {
  std::vector<std::string> extracted, missingLibraries;
  int libraries = 0;
};

// setup.exe's four extractions, one open each, in its order; nothing, or what failed.
std::optional<Problem> ExtractBootstrapFiles(const DiscArchive& disc, DiscCheck& check, SetupReads& reads) {
  TemporaryFolder temporary("qarc-verify-");
  if (!temporary.Made()) return Problem{check.settings.shownName, "cannot make a temporary folder"};
  for (int i = 0; i < 4; ++i) {
    const std::string name = kBootstrapNames[i];
    bool found = false;
    const std::string problem = ExtractAsSetupDoes(disc, check, name, temporary.Path().string(), found);
    if (!problem.empty()) return Problem{disc.shown, name + ": " + problem};
    if (!found && i >= kFirstInstallerName) return Problem{disc.shown, "no " + name + ": setup.exe needs it"};
    if (found) {
      reads.extracted.push_back(name);
      reads.libraries += i < kFirstInstallerName ? 1 : 0;
    } else {
      reads.missingLibraries.push_back(name);
    }
  }
  return std::nullopt;
}

void FillChecklist(const VerifySettings& settings, size_t stubBytes, const std::string& stubSummary,
                   const DiscArchive& disc, size_t files, uint64_t bytes, const SetupReads& reads,
                   std::vector<ChecklistLine>& checklist) {
  uint64_t archiveBytes = 0;
  std::vector<std::string> volumes;
  for (const auto& [name, size] : disc.volumes) {
    archiveBytes += size;
    volumes.push_back(name + " " + std::to_string(size));
  }
  const bool compared = settings.payload != nullptr;
  const std::string plural = disc.volumes.size() == 1 ? "" : "s";
  const std::string missing = reads.missingLibraries.empty()
                                  ? ""
                                  : "; not on the disc: " + JoinedWithCommas(reads.missingLibraries);
  checklist = {
      {"setup.exe", std::to_string(stubBytes) + " bytes: " + stubSummary},
      {"install.q", std::to_string(disc.volumes.size()) + " volume" + plural + ", " +
                        std::to_string(archiveBytes) + " bytes (" + JoinedWithCommas(volumes) + ")"},
      {"files", std::to_string(files) + ", " + std::to_string(bytes) + " bytes, every checksum right" +
                    (compared ? ", sizes and times as in the payload" : "")},
      {"setup reads", JoinedWithCommas(reads.extracted) + (compared ? " (bytes as in the payload)" : "") + missing},
      {"medium", settings.medium.name + ": " + std::to_string(settings.discBytes) + " of " +
                     std::to_string(settings.medium.bytes) + " bytes used, " +
                     std::to_string(settings.medium.bytes - settings.discBytes) + " left"},
  };
}

VerifyReport Failed(Problem problem) {
  VerifyReport report;
  report.problems.push_back(std::move(problem));
  return report;
}

// A step failed: the stop it was told, or what it found.
VerifyReport Failed(const DiscCheck& check, Problem problem) {
  if (check.stopped) return Failed({check.settings.shownName, "stopped", Severity::kStopped});
  return Failed(std::move(problem));
}

}  // namespace

bool KnownMedium(const std::string& name, Medium& medium) {
  static const struct {
    const char* name;
    uint64_t bytes;
  } kKnown[] = {{"cd650", 333000ull * 2048}, {"cd700", 360000ull * 2048}, {"dvd", 2295104ull * 2048}};
  for (const auto& known : kKnown)
    if (SameNameIgnoringCase(name, known.name)) {
      medium = {known.name, known.bytes};
      return true;
    }
  return false;
}

uint64_t DiscFootprint(const std::string& folder) {
  uint64_t bytes = 256 * 1024 + 2 * 2048;  // the root folder in both name sets
  std::error_code code;
  for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    if (it->is_directory(code)) {
      bytes += 2 * 2048;
    } else {
      bytes += (it->file_size(code) + 2047) / 2048 * 2048;
    }
  }
  return bytes;
}

VerifyReport VerifyDisc(const VerifySettings& settings, Reporter& reporter) {
  DiscCheck check{settings, reporter};
  // The stub.
  const fs::path stubPath = FindInFolder(settings.disc, "setup.exe");
  if (stubPath.empty()) return Failed({settings.shownName, "no setup.exe on the disc"});
  std::vector<uint8_t> stub;
  std::string stubSummary;
  if (!ReadWholeFile(stubPath, stub)) return Failed({settings.shownName + "/setup.exe", "cannot read"});
  std::string problem = CheckStub(stub, stubSummary);
  if (!problem.empty()) return Failed({settings.shownName + "/setup.exe", problem});
  const SignatureCheck signature = CheckSignature(stubPath.string());
  if (signature.state == SignatureCheck::State::kBroken)
    return Failed({settings.shownName + "/setup.exe", "signature: " + signature.problem});

  // The archive and its followers.
  const fs::path first = FindInFolder(settings.disc, kSetupArchiveName);
  if (first.empty()) return Failed({settings.shownName, "no install.q on the disc"});
  const DiscArchive disc = FindVolumes(first, settings.shownName);
  problem = CheckHeader(disc);
  if (!problem.empty()) return Failed({disc.shown, problem});
  SetupReads reads;
  if (std::optional<Problem> failed = ExtractBootstrapFiles(disc, check, reads)) return Failed(check, *failed);
  size_t files = 0;
  uint64_t bytes = 0;
  problem = TestEveryEntry(disc, check, files, bytes);
  if (!problem.empty()) return Failed(check, {disc.shown, problem});
  std::string digests;
  problem = CheckDiscDigests(disc.path, settings.page, reporter, digests);
  if (!problem.empty()) return Failed(check, {disc.shown, problem});
  if (settings.discBytes > settings.medium.bytes)
    return Failed({settings.shownName, "the disc takes " + std::to_string(settings.discBytes) +
                                           " bytes, more than " + settings.medium.name + " holds (" +
                                           std::to_string(settings.medium.bytes) + ")"});

  VerifyReport report;
  report.verified = true;
  FillChecklist(settings, stub.size(), stubSummary, disc, files, bytes, reads, report.checklist);
  report.checklist.insert(report.checklist.begin() + 1, {"signature", signature.Describe()});
  report.checklist.push_back({"digests", digests});
  if (reads.libraries == 1)
    report.problems.push_back({settings.shownName,
                               std::string("only one of ") + kBootstrapNames[0] + " and " + kBootstrapNames[1] +
                                   ": on the Windows NT family setup.exe installs both or the system "
                                   "is half set up",
                               Severity::kWarning});
  return report;
}

VerifyReport VerifyImage(const std::string& imagePath, VerifySettings settings, Reporter& reporter) {
  TemporaryFolder unpacked("qarc-image-");
  if (!unpacked.Made()) return Failed({settings.shownName, unpacked.Problem()});
  if (std::optional<Problem> failed = ExtractDiscImage(imagePath, unpacked.Path().string()))
    return Failed(*failed);
  settings.disc = unpacked.Path().string();
  std::error_code code;
  settings.discBytes = fs::file_size(imagePath, code);
  return VerifyDisc(settings, reporter);
}

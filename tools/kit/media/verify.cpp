// The disc's check. The archive is opened by a reader of its own for each of setup.exe's
// extractions, as setup.exe opens it, and by one more for the test of every entry; the
// first thing that fails ends the check with one problem that says what setup.exe would
// meet.
#include "tools/kit/media/verify.h"

#include <algorithm>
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
#include "tools/kit/media/image_structure.h"
#include "tools/kit/media/image_writer.h"
#include "tools/kit/media/signing.h"
#include "tools/kit/paths.h"
#include "tools/kit/read/disc_image.h"
#include "tools/kit/read/volume_log.h"
#include "tools/pe/pe_resources.h"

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
  // A volume that does not open is kept, so that the check names it: setup.exe fails on
  // it without a word.
  int32_t OnError(int32_t code, void* detail) override {
    if (code == VolumeOpenFailed && detail != nullptr && unopened_.empty())
      unopened_ = ForDisplay(*static_cast<char**>(detail));
    return ArchiveReader::OnError(code, detail);
  }
  // What failed, with the volume that did not open when that was the cause.
  std::string Failure(const std::string& what) const {
    if (unopened_.empty()) return what;
    std::error_code code;
    const fs::path volume(unopened_);
    return what + ": the volume " + volume.filename().string() +
           (fs::exists(fs::symlink_status(volume, code)) ? " cannot be opened" : " is missing");
  }
  int32_t OnProgress(int32_t done, int32_t total) override {
    check_.stopped = check_.stopped ||
                     !check_.reporter.Progress(static_cast<uint64_t>(done), static_cast<uint64_t>(total), "");
    return check_.stopped ? 0 : 1;
  }

 private:
  DiscCheck& check_;
  std::string unopened_;  // the first volume that did not open, as the system names it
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

// Whether two files hold the same bytes, read in pieces (an entry may take 2 GB); "" or
// what differs or cannot be read. whose names the second file's side ("the payload's").
std::string CompareBytes(const fs::path& got, const fs::path& want, const std::string& whose) {
  std::ifstream a(got, std::ios::binary), b(want, std::ios::binary);
  if (!a) return "cannot read what was taken out";
  if (!b) return "cannot read " + whose + " file";
  std::vector<char> x(1 << 16), y(1 << 16);
  for (;;) {
    a.read(x.data(), static_cast<std::streamsize>(x.size()));
    b.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (a.gcount() != b.gcount() || !std::equal(x.begin(), x.begin() + a.gcount(), y.begin()))
      return "bytes differ from " + whose;
    if (a.gcount() == 0 || !a || !b) return a.bad() || b.bad() ? "cannot read" : "";
  }
}

// Bytes, size and time of an entry against the payload file stored under its name.
std::string CompareWithPayload(const ArchiveEntry& entry, const InputFile& file,
                               const fs::path* extracted) {
  if (entry.size != file.size) return "size differs from the payload's";
  DosDateTime time;
  ToDosDateTime(file.modified, false, time);
  if (entry.dosDate != time.date || entry.dosTime != time.time) return "time differs from the payload's";
  if (extracted == nullptr) return "";
  return CompareBytes(*extracted, fs::path(file.path), "the payload's");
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
    return reader.Failure("setup.exe could not take it out of install.q");
  const fs::path extracted = FindInFolder(destination, name);
  if (extracted.empty()) return "setup.exe would not find it after extraction";
  const InputFile* file = PayloadFile(settings, entry.name);
  if (settings.payload != nullptr && file == nullptr) return "not in the payload";
  return file == nullptr ? "" : CompareWithPayload(entry, *file, &extracted);
}

// The next entry decoded: into a file of temporary that is compared with the payload's
// file of the same name (bytes, size, time) when there is a payload, else only checked
// against its checksum. "" or the problem.
std::string DecodeAndCompare(DiscReader& reader, const ArchiveEntry& entry, const VerifySettings& settings,
                             const TemporaryFolder& temporary) {
  if (settings.payload == nullptr)
    return reader.DecodeNext(platform::kFileError) == Ok ? "" : reader.Failure("install.q is damaged");
  const InputFile* file = PayloadFile(settings, entry.name);
  const std::string shownName = ForDisplay(NameForSystem(entry.name, settings.page));
  if (file == nullptr) return shownName + ": on the disc but not in the payload";
  const fs::path decoded = temporary.Path() / "entry";
  const platform::FileHandle out = platform::CreateNewFile(ToCorePath(decoded.string()).c_str());
  if (out == platform::kFileError) return "cannot make a temporary file to compare with the payload";
  const int32_t decodedStatus = reader.DecodeNext(out);
  platform::CloseFile(out);
  std::string problem =
      decodedStatus == Ok ? CompareWithPayload(entry, *file, &decoded) : reader.Failure("install.q is damaged");
  std::error_code code;
  fs::remove(decoded, code);
  if (!problem.empty() && decodedStatus == Ok) problem = shownName + ": " + problem;
  return problem;
}

// The largest stub read to tell an unbranded setup.exe, as the build reads it.
constexpr uint64_t kMaxStubBytes = 16u << 20;

// Volume names looked for after the last volume of a set, gaps and all.
constexpr size_t kFollowersLookedFor = 64;

// After the last entry: the set ends where its data does, as the writer makes it. A byte
// after the data, or a volume after the one the data ends in, is no part of install.q
// and would otherwise go onto the medium unnoticed. "" or the problem.
std::string PastTheEnd(const DiscReader& reader, const DiscArchive& disc) {
  const auto last = static_cast<size_t>(reader.CurrentVolumeNumber());
  if (last < 1 || last > disc.volumes.size()) return "";  // the stream failed: said already
  const std::string& endsIn = disc.volumes[last - 1].first;
  const uint64_t rest = ReadRestOfVolume();
  if (rest > 0)
    return endsIn + ": " + std::to_string(rest) + " byte" + (rest == 1 ? "" : "s") +
           " after the end of the archive's data";
  // Followers are looked for past a gap too: install.004 beside a set that ends at
  // install.002 is as foreign to it as install.003 would be.
  // Names are compared without regard to case: on Windows INSTALL.005 is install.005.
  const fs::path folder = fs::path(disc.path).parent_path();
  for (size_t number = last + 1; number <= last + kFollowersLookedFor && number <= 65535; ++number) {
    const fs::path follower(ForDisplay(VolumeFileName(ToCorePath(disc.path), static_cast<int32_t>(number))));
    const fs::path found = FindInFolder(folder.string(), follower.filename().string());
    if (!found.empty())
      return found.filename().string() + ": a volume past the end of the archive's data, which ends in " + endsIn;
  }
  return "";
}

// Every entry decoded and its checksum compared; with the payload, every file of it on
// the disc with its bytes, size and time, and no other. Sets files, bytes and, for the
// checklist, how many payload times the fields could not hold.
std::string TestEveryEntry(const DiscArchive& disc, DiscCheck& check, size_t& files, uint64_t& bytes,
                           size_t& timesOutOfRange) {
  const VerifySettings& settings = check.settings;
  TemporaryFolder temporary("qarc-verify-");
  if (!temporary.Made()) return "cannot make a temporary folder: " + temporary.Problem();
  DiscReader reader(check);
  if (reader.OpenArchive(disc.path) != Ok) return "install.q cannot be opened";
  files = 0;
  bytes = 0;
  timesOutOfRange = 0;
  std::map<std::string, bool> seen;
  for (int32_t index = 0; index < reader.entryCount; ++index) {
    ArchiveEntry entry;
    if (reader.GetEntry(index, entry) != Ok) return "the table cannot be read";
    const std::string problem = DecodeAndCompare(reader, entry, settings, temporary);
    if (!problem.empty()) return problem;
    ++files;
    bytes += entry.size;
    seen[entry.name] = true;
  }
  if (settings.payload != nullptr)
    for (const InputFile& file : *settings.payload) {
      if (!seen.count(file.storedName)) return file.path + ": in the payload but not on the disc";
      timesOutOfRange += DosFieldsHold(file.modified, false) ? 0 : 1;
    }
  return PastTheEnd(reader, disc);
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

// A file of the disc as problems name it: DISC/PATH, or IMAGE:PATH as the reading commands
// name a file inside an image.
std::string ShownFile(const VerifySettings& settings, const std::string& relative) {
  return settings.shownName + (settings.imagePath.empty() ? "/" : ":") + relative;
}

DiscArchive FindVolumes(const fs::path& first, const VerifySettings& settings) {
  DiscArchive disc;
  disc.path = first.string();
  disc.shown = ShownFile(settings, first.filename().string());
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

// The disc's files besides the stub (stubName, as the disc spells it) and install.q's
// volumes at its top, '/' between folders, in name order.
std::vector<std::string> OtherDiscFiles(const std::string& folder, const std::string& stubName,
                                        const DiscArchive& disc) {
  std::vector<std::string> others;
  std::error_code code;
  for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    if (it->is_directory(code)) continue;
    const std::string relative = it->path().lexically_relative(folder).generic_string();
    // setup.exe, the volumes and the digest list beside them are the disc's own files.
    bool own = relative == stubName || SameNameIgnoringCase(relative, DiscDigestListName());
    for (const auto& volume : disc.volumes) own = own || relative == volume.first;
    if (!own) others.push_back(relative);
  }
  std::sort(others.begin(), others.end());
  return others;
}

// The extra files against the disc's other files: each there with its bytes, size and
// time, and nothing else there. "" or the problem, about the disc path concerned.
std::string CompareExtras(const VerifySettings& settings, const std::vector<std::string>& others) {
  std::map<std::string, const ExtraFile*> wanted;
  for (const ExtraFile& extra : *settings.extras) wanted[extra.relative] = &extra;
  for (const std::string& other : others) {
    const auto found = wanted.find(other);
    if (found == wanted.end()) return other + ": on the disc but in none of the extra folders";
    const fs::path onDisc = fs::path(settings.disc) / other;
    const ExtraFile& extra = *found->second;
    std::error_code code;
    if (fs::file_size(onDisc, code) != fs::file_size(extra.from, code))
      return other + ": size differs from " + extra.from;
    if (ModifiedSeconds(onDisc) != DiscFileTime(ModifiedSeconds(extra.from)))
      return other + ": time differs from " + extra.from;
    const std::string problem = CompareBytes(onDisc, extra.from, extra.from);
    if (!problem.empty()) return other + ": " + problem;
    wanted.erase(found);
  }
  if (!wanted.empty()) return wanted.begin()->second->from + ": an extra file that is not on the disc";
  return "";
}

// What the check found, for the checklist.
struct Findings {
  size_t stubBytes = 0;
  std::string stubSummary;
  size_t files = 0;
  uint64_t bytes = 0;
  size_t timesOutOfRange = 0;  // payload times the entries' fields cannot hold
  SetupReads reads;
  size_t others = 0;  // the disc's files besides setup.exe and the volumes
};

std::string FilesLine(const VerifySettings& settings, const Findings& found) {
  std::string line = std::to_string(found.files) + ", " + std::to_string(found.bytes) + " bytes, every checksum right";
  if (settings.payload == nullptr)
    return line + "; names, times and bytes not compared with a payload (none given: only the format's "
                  "16-bit checksums and the disc's own SHA-256 list were checked)";
  line += "; bytes, sizes and times as in the payload, none missing or added";
  if (found.timesOutOfRange > 0)
    line += " (" + std::to_string(found.timesOutOfRange) +
            " payload times outside 1980-2107 held as 1980-01-01 00:00:00)";
  return line;
}

std::string ExtrasLine(const VerifySettings& settings, const Findings& found) {
  if (settings.extras != nullptr)
    return found.others == 0 ? "none"
                             : std::to_string(found.others) + ", bytes, sizes and times as in the extra folders";
  if (found.others == 0) return "none";
  return std::to_string(found.others) + " other file" + (found.others == 1 ? "" : "s") +
         " on the disc, not compared (no extra folders given)";
}

void FillChecklist(const VerifySettings& settings, const DiscArchive& disc, const Findings& found,
                   std::vector<ChecklistLine>& checklist) {
  uint64_t archiveBytes = 0;
  std::vector<std::string> volumes;
  for (const auto& [name, size] : disc.volumes) {
    archiveBytes += size;
    volumes.push_back(name + " " + std::to_string(size));
  }
  const bool compared = settings.payload != nullptr;
  const std::string plural = disc.volumes.size() == 1 ? "" : "s";
  const std::string missing = found.reads.missingLibraries.empty()
                                  ? ""
                                  : "; not on the disc: " + JoinedWithCommas(found.reads.missingLibraries);
  checklist = {
      {"setup.exe", std::to_string(found.stubBytes) + " bytes: " + found.stubSummary},
      {"install.q", std::to_string(disc.volumes.size()) + " volume" + plural + ", " +
                        std::to_string(archiveBytes) + " bytes (" + JoinedWithCommas(volumes) + ")"},
      {"files", FilesLine(settings, found)},
      {"extra files", ExtrasLine(settings, found)},
      {"setup reads",
       JoinedWithCommas(found.reads.extracted) + (compared ? " (bytes as in the payload)" : "") + missing},
      {"medium", settings.medium.name + ": " + std::to_string(settings.discBytes) + " of " +
                     std::to_string(settings.medium.bytes) + " bytes used, " +
                     std::to_string(settings.medium.bytes - settings.discBytes) + " left"},
  };
}

// A disc's setup.exe may be the stub as it is: branding is asked for, not required. When
// the branded copy is not known (a verify of a finished disc), the disc's setup.exe is
// compared with the unbranded stub when one is at hand, and the checklist says plainly
// what was found or what was not compared. Returns the verdict's caveat for a disc
// holding the unbranded stub, else "".
std::string UnbrandedNote(const VerifySettings& settings, const std::vector<uint8_t>& onDisc,
                          std::string& summary) {
  if (settings.stub != nullptr) return "";
  std::vector<uint8_t> plain;
  if (!settings.plainStub.empty() && ReadRegularFile(settings.plainStub, kMaxStubBytes, plain).empty() &&
      plain == onDisc) {
    summary += "; not branded: the stub " + settings.plainStub + " as it is, with its own start screen";
    return "setup.exe is the unbranded stub (" + settings.plainStub + "), with its own logos, text and icon";
  }
  summary += "; logos, text and icon not compared with the publisher's (not known to the check)";
  return "";
}

// The first offset at which a and b differ outside their header checksums (which differ
// whenever anything else does), or the shorter one's length when one begins the other.
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  pe::ImageInfo info;
  const bool hasChecksum = pe::ReadImageInfo(b, info).empty();
  const size_t common = std::min(a.size(), b.size());
  for (size_t at = 0; at < common; ++at) {
    if (hasChecksum && at >= info.checksumOffset && at < info.checksumOffset + 4) continue;
    if (a[at] != b[at]) return at;
  }
  return common;
}

bool SameResources(const std::vector<pe::Resource>& a, const std::vector<pe::Resource>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const pe::Resource& x, const pe::Resource& y) {
    return x.type == y.type && x.name == y.name && x.language == y.language && x.codePage == y.codePage &&
           x.data == y.data;
  });
}

// Branding changes only the resources of the stub, and with them the fields that describe
// them (the resource section, its directory entry, the image's sizes, the checksum): the
// unbranded stub with the disc's setup.exe's own resources put in as branding puts them
// must give the disc's bytes exactly, or its program was changed (a checksum put right
// hides that from every other check). A signed setup.exe carries the signer's table as
// well; its signature covers the program instead. "" or the problem; summary is told
// what was compared.
std::string CompareProgramWithStub(const VerifySettings& settings, const std::vector<uint8_t>& onDisc,
                                   bool signedStub, std::string& summary) {
  if (settings.stub != nullptr) return "";  // compared whole with the branded stub already
  if (settings.plainStub.empty()) {
    summary += "; its program not compared with the stub's (no stub given or found)";
    return "";
  }
  std::vector<uint8_t> plain;
  const std::string unread = ReadRegularFile(settings.plainStub, kMaxStubBytes, plain);
  if (!unread.empty()) {
    summary += "; its program not compared with the stub's (" + settings.plainStub + " " + unread + ")";
    return "";
  }
  if (plain == onDisc) return "";
  if (signedStub) {
    summary += "; its program not compared with the stub's (signed: the signature covers it)";
    return "";
  }
  std::vector<pe::Resource> resources, plainResources;
  std::vector<uint8_t> rebuilt;
  std::string problem = pe::ReadResources(onDisc, resources);
  // Resources as the stub's own: the disc's setup.exe should be the stub itself, and is
  // compared with it, so that the byte named is where the program was changed.
  if (problem.empty() && pe::ReadResources(plain, plainResources).empty() && SameResources(resources, plainResources))
    return "its program differs from the stub's (byte " + std::to_string(FirstDifference(plain, onDisc)) +
           " differs from " + settings.plainStub + "'s)";
  if (problem.empty()) problem = pe::ReplaceResources(plain, resources, rebuilt);
  if (!problem.empty())
    return "its program differs from the stub's (" + settings.plainStub + " cannot take its resources: " +
           problem + ")";
  if (rebuilt != onDisc)
    return "its program differs from the stub's (byte " + std::to_string(FirstDifference(rebuilt, onDisc)) +
           " differs from " + settings.plainStub + " branded with this setup.exe's resources)";
  summary += "; the program of the stub " + settings.plainStub + ", branded";
  return "";
}

// What stands at path when it is not a plain file or folder, seen without following a
// link: "" for either.
std::string NotFileOrFolder(const fs::path& path, std::error_code& code) {
  const fs::file_status status = fs::symlink_status(path, code);
  if (code) return "cannot be read: " + code.message();
  switch (status.type()) {
    case fs::file_type::regular:
    case fs::file_type::directory: return "";
    case fs::file_type::symlink:
      return "is a symbolic link (to " + fs::read_symlink(path, code).string() +
             "): a disc is copied or burned as files, and the link would not be";
    default: return NotARegularFile(path);
  }
}

// A disc is copied or burned as the files of its folder, and read on Windows, which holds
// no two names that differ only in case: every entry of the folder, at any depth, must be
// a plain file or folder (a link would not be copied as what it points to, and a pipe
// would block the check), and no two names of one folder may fold to the same name.
// "" or the problem, with the path relative to folder it concerns in where.
std::string CheckDiscFolderEntries(const fs::path& folder, const fs::path& relative, std::string& where) {
  std::error_code code;
  std::map<std::string, std::string> folded;  // folded name -> the name as the disc spells it
  std::vector<fs::path> folders;
  fs::directory_iterator it(folder / relative, code), end;
  for (; !code && it != end; it.increment(code)) {
    const std::string name = it->path().filename().string();
    where = (relative / name).generic_string();
    const std::string problem = NotFileOrFolder(it->path(), code);
    if (!problem.empty()) return problem;
    const auto [clash, added] = folded.emplace(FoldedAscii(name), name);
    if (!added)
      return "its name differs only in case from " + (relative / clash->second).generic_string() +
             ": Windows cannot hold both";
    if (it->is_directory(code)) folders.push_back(relative / name);
  }
  if (code) {
    where = relative.generic_string();
    return "cannot be read: " + code.message();
  }
  for (const fs::path& inner : folders) {
    const std::string problem = CheckDiscFolderEntries(folder, inner, where);
    if (!problem.empty()) return problem;
  }
  return "";
}

VerifyReport Failed(Problem problem) {
  VerifyReport report;
  report.problems.push_back(std::move(problem));
  return report;
}

// A step failed: the stop it was told, or what it found. A stop names what the user gave
// (the disc or the image), whichever file of it was being read.
VerifyReport Failed(const DiscCheck& check, Problem problem) {
  if (check.stopped || problem.severity == Severity::kStopped)
    return Failed({check.settings.shownName, "stopped", Severity::kStopped});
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

namespace {

// The image's layout as the writer makes it, counted from above: ISO 9660 with Rock Ridge
// names in the primary tree and long Joliet names in the second.
constexpr uint64_t kSector = 2048;
// A directory record never crosses a sector, so a sector of records wastes less than the
// longest record (255 bytes): records of n bytes take at most n / (2048 - 255) sectors.
constexpr uint64_t kRecordMost = 255;
constexpr uint64_t kRecordHead = 33;  // a record before its name
// A primary record: its 8.3 name with ";1" and padding (at most 32 bytes at any level the
// writer uses) and the Rock Ridge fields: PX, TF with three long-form times, RR, the NM
// field's head; the name itself follows. What does not fit into one record goes to a
// continuation area, found through a CE field.
constexpr uint64_t kPrimaryFixed = kRecordHead + 32 + 44 + 56 + 5 + 5 + 5;
constexpr uint64_t kContinuationField = 28;
// '.' and '..' of each folder, with their Rock Ridge fields, and the root's SP and CE.
constexpr uint64_t kSelfAndParentPrimary = 2 * (kRecordHead + 1 + 44 + 56 + 5) + 7 + kContinuationField;
constexpr uint64_t kSelfAndParentJoliet = 2 * (kRecordHead + 1);
// The system area (16 sectors), the primary and Joliet descriptors and the terminator,
// the Rock Ridge extension reference and a few sectors' margin; and the 150 sectors of
// padding the writer adds at the end, so that readers' read-ahead finds data.
constexpr uint64_t kFixedSectors = 16 + 3 + 1 + 4 + 150;

uint64_t Even(uint64_t bytes) { return bytes + (bytes & 1); }
uint64_t SectorsFor(uint64_t bytes) { return (bytes + kSector - 1) / kSector; }
uint64_t RecordSectors(uint64_t bytes) { return (bytes + kSector - kRecordMost - 1) / (kSector - kRecordMost); }

// One name's records in both trees, and its Rock Ridge bytes beyond the primary record.
struct NameCost {
  uint64_t primary = 0, joliet = 0, continuation = 0;
};

NameCost CostOfName(const fs::path& name) {
  NameCost cost;
  uint64_t primary = kPrimaryFixed + name.u8string().size();  // Rock Ridge names are UTF-8
  if (primary > kRecordMost) {
    cost.continuation = primary - kRecordMost + 2 * kContinuationField;
    primary = kRecordMost;
  }
  cost.primary = Even(primary);
  cost.joliet = Even(kRecordHead + 2 * std::min<uint64_t>(name.u16string().size(), kJolietNameMax));
  return cost;
}

}  // namespace

uint64_t DiscFootprint(const std::string& folder) {
  uint64_t sectors = kFixedSectors;
  // The path tables: one entry per folder in each tree (the root's included), each tree
  // written as two tables (both byte orders), counted twice for the optional copies.
  uint64_t primaryTable = Even(8 + 1), jolietTable = Even(8 + 1);
  std::vector<fs::path> folders{fs::path(folder)};
  std::error_code code;
  for (size_t next = 0; next < folders.size(); ++next) {
    uint64_t primary = kSelfAndParentPrimary, joliet = kSelfAndParentJoliet, continuation = 0;
    for (fs::directory_iterator it(folders[next], code), end; !code && it != end; it.increment(code)) {
      const NameCost cost = CostOfName(it->path().filename());
      primary += cost.primary;
      joliet += cost.joliet;
      continuation += cost.continuation;
      if (it->is_directory(code)) {
        folders.push_back(it->path());
        primaryTable += Even(8 + 31);
        jolietTable += Even(8 + 2 * std::min<uint64_t>(it->path().filename().u16string().size(), kJolietNameMax));
      } else {
        sectors += SectorsFor(it->file_size(code));
      }
    }
    sectors += RecordSectors(primary) + RecordSectors(joliet) + RecordSectors(continuation);
  }
  sectors += 4 * SectorsFor(primaryTable) + 4 * SectorsFor(jolietTable);
  return sectors * kSector;
}

VerifyReport VerifyDisc(const VerifySettings& settings, Reporter& reporter) {
  DiscCheck check{settings, reporter};
  Findings found;
  std::string where;
  if (std::string problem = CheckDiscFolderEntries(settings.disc, "", where); !problem.empty())
    return Failed({ShownFile(settings, where), problem});
  // The stub.
  const fs::path stubPath = FindInFolder(settings.disc, "setup.exe");
  if (stubPath.empty()) return Failed({settings.shownName, "no setup.exe on the disc"});
  std::vector<uint8_t> stub;
  const std::string shownStub = ShownFile(settings, stubPath.filename().string());
  if (!ReadWholeFile(stubPath, stub)) return Failed({shownStub, "cannot read"});
  found.stubBytes = stub.size();
  if (settings.stub != nullptr && *settings.stub != stub)
    return Failed({shownStub, "bytes differ from the stub as branded"});
  std::string problem = CheckStub(stub, found.stubSummary);
  if (!problem.empty()) return Failed({shownStub, problem});
  const SignatureCheck signature = CheckSignature(stubPath.string());
  if (signature.state == SignatureCheck::State::kBroken)
    return Failed({shownStub, "signature: " + signature.problem});
  problem = CompareProgramWithStub(settings, stub, signature.state == SignatureCheck::State::kSigned,
                                   found.stubSummary);
  if (!problem.empty()) return Failed({shownStub, problem});
  const std::string unbranded = UnbrandedNote(settings, stub, found.stubSummary);

  // The archive and its followers.
  const fs::path first = FindInFolder(settings.disc, kSetupArchiveName);
  if (first.empty()) return Failed({settings.shownName, "no install.q on the disc"});
  const DiscArchive disc = FindVolumes(first, settings);
  problem = CheckHeader(disc);
  if (!problem.empty()) return Failed({disc.shown, problem});
  if (std::optional<Problem> failed = ExtractBootstrapFiles(disc, check, found.reads)) return Failed(check, *failed);
  problem = TestEveryEntry(disc, check, found.files, found.bytes, found.timesOutOfRange);
  if (!problem.empty()) return Failed(check, {disc.shown, problem});
  std::string digests;
  DiscArchivePlace place{disc.path, "", disc.shown, settings.shownName};
  if (!settings.imagePath.empty()) place = {first.filename().string(), settings.imagePath, disc.shown, settings.shownName};
  if (std::optional<Problem> failed = CheckDiscDigests(place, settings.page, reporter, digests))
    return Failed(check, *failed);

  // The files beside them.
  const std::vector<std::string> others = OtherDiscFiles(settings.disc, stubPath.filename().string(), disc);
  found.others = others.size();
  if (settings.extras != nullptr) {
    problem = CompareExtras(settings, others);
    if (!problem.empty()) return Failed({settings.shownName, problem});
  }
  if (settings.discBytes > settings.medium.bytes)
    return Failed({settings.shownName, "the disc takes " + std::to_string(settings.discBytes) +
                                           " bytes, more than " + settings.medium.name + " holds (" +
                                           std::to_string(settings.medium.bytes) + ")"});

  VerifyReport report;
  report.verified = true;
  report.caveat = unbranded;
  FillChecklist(settings, disc, found, report.checklist);
  report.checklist.insert(report.checklist.begin() + 1, {"signature", signature.Describe()});
  report.checklist.push_back({"digests", digests});
  if (found.reads.libraries == 1)
    report.problems.push_back({settings.shownName,
                               std::string("only one of ") + kBootstrapNames[0] + " and " + kBootstrapNames[1] +
                                   ": on the Windows NT family setup.exe installs both or the system "
                                   "is half set up",
                               Severity::kWarning});
  return report;
}

namespace {

// The labels of the image: the Joliet descriptor there (Windows reads that tree), and
// when the label given is known, the primary one holding it and the Joliet one its first
// 16 characters. "" or the problem; line receives the checklist's words.
std::string CheckLabels(const std::string& imagePath, const VerifySettings& settings, std::string& line) {
  ImageLabels labels;
  if (std::optional<Problem> failed = ReadImageLabels(imagePath, labels)) return failed->text;
  if (!labels.hasJoliet) return "no Joliet names: Windows would show only the 8.3 upper-case names";
  if (!settings.label.empty() && labels.primary != settings.label)
    return "the label is " + labels.primary + ", not " + settings.label;
  const std::string shown = settings.label.empty() ? labels.primary : settings.label;
  if (!settings.label.empty() && labels.joliet != shown.substr(0, kJolietLabelMax))
    return "the Joliet label (the one Windows shows) is " + labels.joliet + ", not " +
           shown.substr(0, kJolietLabelMax);
  line = "label " + labels.primary + (labels.joliet == labels.primary ? " in both descriptors"
                                                                      : ", shown by Windows as " + labels.joliet);
  return "";
}

// setup.exe, install.q and its volumes (install.002, ...): the files of the disc that
// must stand under their own names in the plain tree, in upper case, for the checklist's
// word that they do. A volume past install.999 has no such name, and is asked for all
// the same, so that an image holding one fails rather than passes unchecked.
bool HasPlainName(const std::string& path) {
  const std::string folded = FoldedAscii(path);
  if (folded == "SETUP.EXE" || folded == FoldedAscii(kSetupArchiveName)) return true;
  return folded.size() >= 11 && folded.compare(0, 8, "INSTALL.") == 0 &&
         std::all_of(folded.begin() + 8, folded.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The plain ISO 9660 name the writer gives install.q.sha256.
constexpr char kListPlainName[] = "INSTALL_.SHA";

// The plain ISO 9660 names (those DOS and readers without either extension see) against
// the Joliet ones: the same number of files, and setup.exe and the volumes under their
// own names with the same sizes and times. "" or the first difference.
std::string ComparePlainNames(const std::string& imagePath, const std::vector<TreeFile>& joliet) {
  std::vector<TreeFile> plain;
  bool present = false;
  if (std::optional<Problem> failed = ListImageTree(imagePath, ImageTree::kPlain, plain, present))
    return failed->text;
  std::map<std::string, const TreeFile*> byName;
  for (const TreeFile& file : plain) byName[file.path] = &file;
  // The list beside install.q has no 8.3 name of its own: the writer always gives it
  // kListPlainName, unless another file of the disc's top takes that name.
  bool listNameTaken = false;
  for (const TreeFile& file : joliet) listNameTaken = listNameTaken || FoldedAscii(file.path) == kListPlainName;
  for (const TreeFile& file : joliet) {
    const bool isList = file.path == DiscDigestListName() && !listNameTaken;
    if (!HasPlainName(file.path) && !isList) continue;
    const std::string name = isList ? kListPlainName : FoldedAscii(file.path);
    const auto found = byName.find(name);
    if (found == byName.end())
      return name + ": not under this name in the plain ISO 9660 names (what DOS and readers without Joliet see)";
    if (found->second->size != file.size || found->second->modified != file.modified)
      return name + ": the plain ISO 9660 entry and the Joliet one differ in size or time";
  }
  if (plain.size() != joliet.size())
    return "the plain ISO 9660 names hold " + std::to_string(plain.size()) + " files, the Joliet names " +
           std::to_string(joliet.size());
  return "";
}

// The Joliet names (Windows') against the Rock Ridge names (other systems') and the plain
// ones: the same files under the same names, sizes and times. "" or the first
// difference; line receives the checklist's words.
std::string CompareNameTrees(const std::string& imagePath, std::string& line) {
  std::vector<TreeFile> joliet, rockRidge;
  bool hasJoliet = false, hasRockRidge = false;
  if (std::optional<Problem> failed = ListImageTree(imagePath, ImageTree::kJoliet, joliet, hasJoliet))
    return failed->text;
  if (std::optional<Problem> failed = ListImageTree(imagePath, ImageTree::kRockRidge, rockRidge, hasRockRidge))
    return failed->text;
  if (const std::string problem = ComparePlainNames(imagePath, joliet); !problem.empty()) return problem;
  if (!hasRockRidge) {
    line += "; " + std::to_string(joliet.size()) + " files read through the Joliet names (no Rock Ridge names to "
                                                   "compare with)";
    return "";
  }
  for (size_t i = 0; i < std::max(joliet.size(), rockRidge.size()); ++i) {
    if (i < joliet.size() && i < rockRidge.size() && joliet[i] == rockRidge[i]) continue;
    if (i < joliet.size() && (i >= rockRidge.size() || joliet[i].path < rockRidge[i].path))
      return joliet[i].path + ": under this name for Windows (Joliet) but not for other systems (Rock Ridge)";
    if (i < joliet.size() && joliet[i].path == rockRidge[i].path)
      return joliet[i].path + ": the Joliet and Rock Ridge entries differ in size or time";
    return rockRidge[i].path + ": under this name for other systems (Rock Ridge) but not for Windows (Joliet)";
  }
  line += "; " + std::to_string(joliet.size()) +
          " files under the same names in the Joliet and Rock Ridge trees, setup.exe and install.q's volumes also "
          "under their plain ISO 9660 names";
  return "";
}

}  // namespace

VerifyReport VerifyImage(const std::string& imagePath, VerifySettings settings, Reporter& reporter) {
  // Cut in the padding after the last file, an image still reads whole: it is damaged all
  // the same, and a copy written from it is not the image that was made.
  if (DiscImage::CutShort(imagePath)) return Failed({settings.shownName, DiscImage::kCutShort});
  // What readers other than the library take from the image (path tables, both halves
  // of every number, Rock Ridge entries, dates) is checked before its names are.
  std::string problem = CheckImageFileStructure(imagePath);
  std::string line;
  if (problem.empty()) problem = CheckLabels(imagePath, settings, line);
  if (problem.empty()) problem = CompareNameTrees(imagePath, line);
  if (!problem.empty()) return Failed({settings.shownName, problem});
  TemporaryFolder unpacked("qarc-image-");
  if (!unpacked.Made()) return Failed({settings.shownName, unpacked.Problem()});
  if (std::optional<Problem> failed = ExtractDiscImage(imagePath, unpacked.Path().string(), reporter))
    return Failed(*failed);
  settings.disc = unpacked.Path().string();
  settings.imagePath = imagePath;
  std::error_code code;
  settings.discBytes = fs::file_size(imagePath, code);
  VerifyReport report = VerifyDisc(settings, reporter);
  if (report.verified) report.checklist.insert(report.checklist.end() - 1, {"image", line});
  return report;
}

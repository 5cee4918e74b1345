// Fuzz target bodies over what qarc media and the disc-image side read from outside: the
// stub's resources, the logo and icon files, the names inside a disc image and the files
// of a finished disc that its verify reads back. Each checks what its code promises over
// any input: a picture read is one of the sizes it says, a resource tree written back
// reads as the resources it was made from, a name never leads out of its folder, and a
// damaged disc is never called verified while what it installs differs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "app/setup_contract.h"
#include "archive/archive_reader.h"
#include "archive/status.h"
#include "platform/faults.h"
#include "tests/fuzz/harness.h"
#include "tests/fuzz/targets.h"
#include "tests/support/test_stub.h"
#include "tools/kit/codepage.h"
#include "tools/kit/create/inputs.h"
#include "tools/kit/dos_time.h"
#include "tools/kit/media/branding.h"
#include "tools/kit/media/digest_file.h"
#include "tools/kit/media/disc_build.h"
#include "tools/kit/media/image_structure.h"
#include "tools/kit/media/image_writer.h"
#include "tools/kit/media/verify.h"
#include "tools/kit/paths.h"
#include "tools/kit/digest_list.h"
#include "tools/kit/report.h"
#include "tools/pe/pe_resources.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

// ---- Resources --------------------------------------------------------------------------

bool SameResource(const pe::Resource& a, const pe::Resource& b) {
  return a.type == b.type && a.name == b.name && a.language == b.language && a.codePage == b.codePage &&
         a.data == b.data;
}

bool IdBefore(const pe::ResourceId& a, const pe::ResourceId& b) {
  if (a.isText != b.isText) return a.isText;
  return a.isText ? a.text < b.text : a.number < b.number;
}

// The resources in the order a tree written from them holds them: by type, name and
// language, equal ones in the order given.
std::vector<pe::Resource> InTreeOrder(std::vector<pe::Resource> resources) {
  std::stable_sort(resources.begin(), resources.end(), [](const pe::Resource& a, const pe::Resource& b) {
    if (!(a.type == b.type)) return IdBefore(a.type, b.type);
    if (!(a.name == b.name)) return IdBefore(a.name, b.name);
    return a.language < b.language;
  });
  return resources;
}

bool SameResources(const std::vector<pe::Resource>& a, const std::vector<pe::Resource>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameResource);
}

// The file with resources written into it must read back as exactly those resources,
// with headers that still read and a header checksum that matches. False when the file
// could not take them (a reason the writer gave).
bool CheckRewrite(const Checker& check, const Bytes& file, const std::vector<pe::Resource>& resources,
                  Bytes& rewritten) {
  if (!pe::ReplaceResources(file, resources, rewritten).empty()) return false;
  std::vector<pe::Resource> back;
  check.Require(pe::ReadResources(rewritten, back).empty(), "a rewritten file's resources do not read");
  check.Require(SameResources(back, InTreeOrder(resources)),
                "a rewritten file's resources read back differently");
  pe::ImageInfo info;
  check.Require(pe::ReadImageInfo(rewritten, info).empty(), "a rewritten file's headers do not read");
  check.Require(info.checksum == pe::ComputeChecksum(rewritten), "a rewritten file's checksum is wrong");
  return true;
}

// What branding does to a stub: the text, a logo and an icon put in.
void Brand(std::vector<pe::Resource>& resources) {
  pe::PutString(resources, kTextStringId, u"Fuzz \u00e9");
  pe::Put(resources, pe::kTypeBitmap, kProductLogoId,
          ToSixteenColourBitmap(RgbImage{kProductLogoWidth, kProductLogoHeight,
                                         Bytes(size_t{kProductLogoWidth} * kProductLogoHeight * 3, 0x80)}));
  const Bytes ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 4, 0, 0, 0, 22, 0, 0, 0, 1, 2, 3, 4};
  pe::PutIconGroup(resources, kIconGroupId, ico);
}

// ---- Pictures ---------------------------------------------------------------------------

// The resources of the test stub, read once: what an icon is put into.
const std::vector<pe::Resource>& StubResources() {
  static const std::vector<pe::Resource> resources = [] {
    std::vector<pe::Resource> read;
    pe::ReadResources(BuildTestStub(true), read);
    return read;
  }();
  return resources;
}

void CheckPicture(const Checker& check, const Bytes& bytes) {
  RgbImage image;
  if (!LoadImageBytes(bytes, image).empty()) return;
  check.Require(image.width > 0 && image.height > 0 && image.width <= 4096 && image.height <= 4096,
                "a picture read with a size out of range");
  check.Require(image.rgb.size() == size_t{3} * static_cast<size_t>(image.width) * static_cast<size_t>(image.height),
                "a picture's pixels do not fill its size");
  int width = 0, height = 0, bits = 0;
  check.Require(BitmapShape(ToSixteenColourBitmap(image), width, height, bits) && width == image.width &&
                    height == image.height && bits == 4,
                "a picture's 16-colour bitmap is not of its size");
}

void CheckIcon(const Checker& check, const Bytes& ico) {
  std::vector<pe::Resource> resources = StubResources();
  if (!pe::PutIconGroup(resources, kIconGroupId, ico).empty()) return;
  // Every image of the file is in the group, by a number whose icon holds its bytes.
  const pe::Resource* group = pe::Find(resources, pe::kTypeGroupIcon, kIconGroupId);
  check.Require(group != nullptr, "an icon put in but no group");
  if (group == nullptr) return;
  const size_t count = ico[4] | (ico[5] << 8);
  check.Require(group->data.size() == 6 + 14 * count, "the icon group is not of the file's image count");
  for (size_t i = 0; i < count && 6 + 14 * i + 14 <= group->data.size(); ++i) {
    const size_t entry = 6 + 16 * i;
    const uint32_t size = ico[entry + 8] | (ico[entry + 9] << 8) | (ico[entry + 10] << 16) |
                          (static_cast<uint32_t>(ico[entry + 11]) << 24);
    const uint32_t offset = ico[entry + 12] | (ico[entry + 13] << 8) | (ico[entry + 14] << 16) |
                            (static_cast<uint32_t>(ico[entry + 15]) << 24);
    const uint16_t number = static_cast<uint16_t>(group->data[6 + 14 * i + 12] | (group->data[6 + 14 * i + 13] << 8));
    const pe::Resource* image = pe::Find(resources, pe::kTypeIcon, number);
    check.Require(image != nullptr && image->data == Bytes(ico.begin() + offset, ico.begin() + offset + size),
                  "an icon image is not the file's bytes");
  }
  Bytes rewritten;
  check.Require(CheckRewrite(check, BuildTestStub(true), resources, rewritten),
                "the test stub cannot take an icon that was put in");
}

// ---- Names inside an image --------------------------------------------------------------

// Where the names target works: a few levels down in the sandbox, so that a file that
// got out would land in a folder the walk still sees.
constexpr const char* kNamesParents[] = {"1", "1/2", "1/2/dest"};
constexpr const char* kNamesDest = "1/2/dest";

bool InsideNamesDest(const std::string& relative) {
  for (const char* parent : kNamesParents)
    if (relative == parent) return true;
  const std::string dest = kNamesDest;
  return relative.compare(0, dest.size() + 1, dest + "/") == 0;
}

// Whether a relative path climbs out of the folder it is joined to, by the system's own
// reading (on POSIX: '/' alone separates, only ".." climbs).
bool ClimbsOut(const fs::path& relative) {
  if (relative.empty() || relative.has_root_path()) return true;
  int depth = 0;
  for (const fs::path& part : relative) {
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return false;
}

// The image's own mapping: a place strictly inside the folder, and making it touches
// nothing outside.
void CheckImagePlace(const Checker& check, const std::string& name) {
  const Sandbox& box = Sandbox::Get();
  box.Fresh("names");
  const fs::path folder = box.Native("names") / kNamesDest;
  fs::create_directories(folder);
  fs::path place;
  if (!ImageFilePlace(folder, name, place)) return;
  const fs::path relative = place.lexically_relative(folder);
  check.Require(!relative.empty() && relative != "." && !ClimbsOut(relative) &&
                    place.lexically_normal() != folder.lexically_normal(),
                "an image file's place is not inside the folder");
  check.Require(place.has_filename(), "an image file's place names no file");
  // Made as the extraction makes it: its folders, then the file.
  std::error_code code;
  fs::create_directories(place.parent_path(), code);
  WriteFile(place, {});
  for (auto it = fs::recursive_directory_iterator(box.Native("names"), code);
       !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
    const std::string made = it->path().lexically_relative(box.Native("names")).generic_string();
    check.Require(InsideNamesDest(made), "an image file was made outside the folder");
  }
}

// The destinations an extraction from an image may be given.
const char* const kEntryDests[] = {"", "out", "out/", "/tmp/out", "a b/c."};

// An archive entry's name read from an image, as the extraction maps it.
void CheckEntryPath(const Checker& check, const std::string& name, uint8_t flags) {
  const bool flat = (flags & 1) != 0;
  const CodePage pages[] = {CodePage::k1252, CodePage::k437, CodePage::k850, CodePage::k1252};
  const CodePage page = pages[(flags >> 1) & 3];
  const std::string dest = kEntryDests[(flags >> 3) % (sizeof kEntryDests / sizeof kEntryDests[0])];
  std::string path;
  if (!EntryOutputPath(dest, name.c_str(), flat, page, path)) return;
  std::string rest = path;
  if (!dest.empty()) {
    check.Require(path.compare(0, dest.size(), dest) == 0, "an entry's path does not start with the destination");
    rest = path.substr(std::min(dest.size(), path.size()));
    if (dest.back() != '/') {
      check.Require(!rest.empty() && rest[0] == '/', "no separator after the destination");
      if (!rest.empty()) rest.erase(0, 1);
    }
  }
  check.Require(!rest.empty(), "an entry's path names the destination itself");
  check.Require(!MayLeave(rest) && !ClimbsOut(fs::path(rest)), "an entry's path leads outside the destination");
  if (flat) check.Require(rest.find('/') == std::string::npos, "a flat entry's path has folders");
}

// ---- A damaged disc ---------------------------------------------------------------------

// The files of the disc the damage goes to, by the number the input gives.
constexpr const char* kDiscFiles[] = {"install.q", "install.q.sha256", "setup.exe"};
constexpr size_t kMaxDamages = 16;

// A small disc made once per process with the kit's own builder from a payload of a few
// files (the four setup.exe takes out, one of them empty, and one in a folder), and its files' bytes as built.
struct SoundDisc {
  fs::path folder;
  Bytes stub;
  std::vector<InputFile> payload;
  std::map<std::string, Bytes> payloadBytes;  // by stored name
  Bytes original[3];
  bool made = false;
  std::string problem;  // why it could not be made
};

void MakePayload(const fs::path& folder) {
  fs::create_directories(folder / "data");
  const std::string text = "the installer's own bytes, repeated; the installer's own bytes\r\n";
  WriteFile(folder / "install.exe", Bytes(text.begin(), text.end()));
  WriteFile(folder / "qxuninst.exe", Bytes(40, 0x5A));
  WriteFile(folder / "mfc30.dll", Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  WriteFile(folder / "msvcrt20.dll", Bytes{});
  WriteFile(folder / "data" / "readme.txt", Bytes(text.rbegin(), text.rend()));
}

SoundDisc BuildSoundDisc() {
  SoundDisc disc;
  const Sandbox& box = Sandbox::Get();
  box.Fresh("sound");
  const fs::path root = box.Native("sound");
  MakePayload(root / "payload");
  disc.stub = BuildTestStub(true);
  WriteFile(root / "stub.exe", disc.stub);
  QuietReporter reporter;
  DiscSettings settings;
  settings.disc = (root / "disc").string();
  settings.payload = (root / "payload").string();
  settings.stub = (root / "stub.exe").string();
  KnownMedium("cd650", settings.medium);
  settings.writer.windowBits = 10;
  {
    DiscBuild build(settings, reporter);
    const bool built = build.Check() && build.Build() && build.VerifyFolder().verified && build.Commit();
    if (!built) {
      disc.problem = "the sound disc could not be made: " + reporter.Last().subject + ": " + reporter.Last().text;
      return disc;
    }
  }
  disc.folder = root / "disc";
  if (!CollectFolderContents(settings.payload, "", CodePage::k1252, disc.payload, reporter)) return disc;
  for (const InputFile& file : disc.payload) disc.payloadBytes[file.storedName] = ReadFile(file.path);
  for (size_t i = 0; i < 3; ++i) disc.original[i] = ReadFile(disc.folder / kDiscFiles[i]);
  disc.made = !reporter.HadProblem() && !disc.original[0].empty() && !disc.original[1].empty();
  if (!disc.made) disc.problem = "the sound disc's files could not be read: " + reporter.Last().text;
  return disc;
}

const SoundDisc& TheDisc() {
  static const SoundDisc disc = BuildSoundDisc();
  return disc;
}

// Four bytes a damage: the file (b % 3) and the kind (b / 3 % 4: flip the bits of value,
// set the byte to value, cut the file there, insert value there), then the place (16
// bits, taken modulo the file's length) and the value.
void ApplyDamage(Bytes files[3], const uint8_t* op) {
  Bytes& file = files[op[0] % 3];
  const int kind = op[0] / 3 % 4;
  const size_t place = static_cast<size_t>(op[1] | (op[2] << 8));
  const uint8_t value = op[3];
  switch (kind) {
    case 0:
      if (!file.empty()) file[place % file.size()] ^= value;
      break;
    case 1:
      if (!file.empty()) file[place % file.size()] = value;
      break;
    case 2:
      file.resize(place % (file.size() + 1));
      break;
    default:
      file.insert(file.begin() + static_cast<std::ptrdiff_t>(place % (file.size() + 1)), value);
      break;
  }
}

// A reader of install.q as setup.exe is one, that only counts what went wrong.
class CountingReader : public ArchiveReader {
 public:
  int32_t errors = 0;
  int32_t OnError(int32_t, void*) override {
    ++errors;
    return 0;
  }
  void OnStatus(int32_t, const char*) override {}
  int32_t OnProgress(int32_t, int32_t) override { return 1; }
};

// Whether the entries of reader's table are the payload's files: every name, size and
// time, nothing more or less.
bool ListsThePayload(const SoundDisc& disc, const ArchiveReader& reader) {
  if (reader.entryCount != static_cast<int32_t>(disc.payload.size())) return false;
  for (int32_t i = 0; i < reader.entryCount; ++i) {
    const ArchiveEntry& entry = reader.entries[i];
    const auto found = std::find_if(disc.payload.begin(), disc.payload.end(),
                                    [&](const InputFile& file) { return file.storedName == entry.name; });
    if (found == disc.payload.end()) return false;
    DosDateTime time;
    ToDosDateTime(found->modified, false, time);
    if (entry.size != found->size || entry.dosDate != time.date || entry.dosTime != time.time) return false;
  }
  return true;
}

// Whether install.q in folder, read the way setup.exe reads it, gives back exactly the
// payload: every name, size, time and byte, nothing more or less.
bool InstallsThePayload(const SoundDisc& disc, const fs::path& folder) {
  const Sandbox& box = Sandbox::Get();
  box.Fresh("verify-out");
  platform::ResetFaults();
  platform::Faults().messageBoxAnswerer = [](const char*, const char*) {};
  bool same = false;
  {
    CountingReader reader;
    same = reader.Open(WindowsForm(folder / kSetupArchiveName).c_str()) == Ok && reader.status == Ok &&
           ListsThePayload(disc, reader) && reader.Extract(-1, box.Path("verify-out").c_str(), 1) == Ok &&
           reader.errors == 0;
    reader.Close();
  }
  platform::ResetFaults();
  for (const auto& [name, bytes] : disc.payloadBytes)
    same = same && ReadFile(box.Native("verify-out") / ForDisplay(name)) == bytes;
  return same;
}

// How many runs changed the disc's bytes and still verified (with the same files read
// back, or the target would have failed), told at the first and at each doubling (libFuzzer
// ends without running destructors): bytes the reader does not interpret, or a digest list
// written another way, are no fault, but the count says how much of the disc the check
// leaves to what setup.exe reads.
void CountPassedChange() {
  static size_t count = 0, next = 1;
  if (++count < next) return;
  next *= 2;
  std::fprintf(stderr, "verify_disc: %zu run(s) so far changed the disc's bytes and verified, each with "
                       "the payload read back whole\n", count);
}

// Whether a changed digest list still says what the sound one says, entry for entry.
bool SameDigestList(const Bytes& sound, const Bytes& damaged) {
  const DigestList a = ParseDigestList(std::string(sound.begin(), sound.end()));
  const DigestList b = ParseDigestList(std::string(damaged.begin(), damaged.end()));
  return b.faults.empty() && a.digests == b.digests;
}

// ---- A damaged image's structures ------------------------------------------------------

// A small image made once per process by the image writer: files at the top and two
// levels of folders, so that the path tables have parents to name. Empty when it could
// not be made (the reason in problem).
struct SoundImage {
  Bytes bytes;
  std::string problem;
};

SoundImage BuildSoundImage() {
  SoundImage image;
  const Sandbox& box = Sandbox::Get();
  box.Fresh("image");
  const fs::path root = box.Native("image");
  const std::vector<std::string> files = {"setup.exe", "install.q", "Docs/Read me.txt", "Docs/Deep/Inner/a.txt",
                                          "Tools/b.dat"};
  for (const std::string& file : files) {
    fs::create_directories((root / "disc" / file).parent_path());
    WriteFile(root / "disc" / file, Bytes(file.begin(), file.end()));
  }
  const std::string path = (root / "disc.iso").string();
  if (std::optional<Problem> failed = WriteDiscImage((root / "disc").string(), files, "FUZZ", path)) {
    image.problem = "the sound image could not be made: " + failed->text;
    return image;
  }
  image.bytes = ReadFile(path);
  if (image.bytes.empty()) image.problem = "the sound image could not be read";
  return image;
}

const SoundImage& TheImage() {
  static const SoundImage image = BuildSoundImage();
  return image;
}

// The image's structures lie in its first sectors: the descriptors from sector 16, then
// the path tables and the folders, before the files' data.
constexpr size_t kStructureBytes = 64 * 2048;

}  // namespace

int FuzzPeResources(const uint8_t* data, size_t size) {
  const Checker check("pe_resources");
  const Bytes file(data, data + size);
  pe::ImageInfo info;
  const bool headers = pe::ReadImageInfo(file, info).empty();
  std::vector<pe::Resource> resources;
  if (!pe::ReadResources(file, resources).empty()) return 0;
  check.Require(headers, "resources read from a file whose headers do not read");
  std::string summary;
  const bool stub = CheckStub(file, summary).empty();
  Bytes rewritten;
  if (!CheckRewrite(check, file, resources, rewritten)) return 0;
  check.Require(!stub || CheckStub(rewritten, summary).empty(), "a stub rewritten as it was is no stub");
  Brand(resources);
  Bytes branded;
  if (!CheckRewrite(check, file, resources, branded)) return 0;
  check.Require(!stub || CheckStub(branded, summary).empty(), "a branded stub is no stub");
  return 0;
}

int FuzzPictures(const uint8_t* data, size_t size) {
  const Checker check("pictures");
  if (size == 0) return 0;
  const Bytes bytes(data + 1, data + size);
  if (data[0] & 1) {
    CheckIcon(check, bytes);
  } else {
    CheckPicture(check, bytes);
  }
  return 0;
}

int FuzzImageNames(const uint8_t* data, size_t size) {
  const Checker check("image_names");
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::string name(text, std::find(text, text + size - 1, '\0'));
  CheckImagePlace(check, name);
  CheckEntryPath(check, name, data[0]);
  return 0;
}

int FuzzVerifyDisc(const uint8_t* data, size_t size) {
  const Checker check("verify_disc");
  const SoundDisc& disc = TheDisc();
  check.Require(disc.made, disc.problem.c_str());
  if (!disc.made || size == 0) return 0;
  Bytes files[3] = {disc.original[0], disc.original[1], disc.original[2]};
  for (size_t at = 1; at + 4 <= size && at / 4 < kMaxDamages; at += 4) ApplyDamage(files, data + at);
  bool changed = false;
  for (size_t i = 0; i < 3; ++i) {
    WriteFile(disc.folder / kDiscFiles[i], files[i]);
    changed = changed || files[i] != disc.original[i];
  }
  // Bit 0 of the first byte: the stub as branded is known (as after a build), or not (as
  // for --verify, which has only the disc and the payload).
  const bool stubKnown = (data[0] & 1) != 0;
  const std::vector<ExtraFile> noExtras;
  VerifySettings settings;
  settings.disc = disc.folder.string();
  settings.shownName = "disc";
  settings.payload = &disc.payload;
  settings.extras = &noExtras;
  settings.stub = stubKnown ? &disc.stub : nullptr;
  KnownMedium("cd650", settings.medium);
  settings.discBytes = DiscFootprint(settings.disc);
  QuietReporter reporter;
  const VerifyReport report = VerifyDisc(settings, reporter);
  if (!changed) check.Require(report.verified, "the sound disc did not verify");
  if (report.verified && changed) {
    // Verified over changed bytes: only where setup.exe would install exactly what was
    // packed, from a setup.exe that is the stub when that is known, with a digest list
    // that says what the sound one says.
    check.Require(!stubKnown || files[2] == disc.original[2], "a changed setup.exe verified against its stub");
    check.Require(InstallsThePayload(disc, disc.folder), "a disc that installs other files verified");
    check.Require(files[1] == disc.original[1] || SameDigestList(disc.original[1], files[1]),
                  "a disc whose digest list says other things verified");
    CountPassedChange();
  }
  return 0;
}

int FuzzImageStructure(const uint8_t* data, size_t size) {
  const Checker check("image_structure");
  const SoundImage& sound = TheImage();
  check.Require(!sound.bytes.empty(), sound.problem.c_str());
  if (sound.bytes.empty()) return 0;
  Bytes image = sound.bytes;
  // Four bytes a damage: a place (24 bits, modulo the structures' span) and a value
  // whose bits are flipped there.
  const size_t span = std::min(image.size(), kStructureBytes);
  for (size_t at = 0; at + 4 <= size && at / 4 < kMaxDamages; at += 4) {
    const size_t place = static_cast<size_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16)) % span;
    image[place] ^= data[at + 3];
  }
  const std::string verdict = CheckImageStructure(image.size(), [&image](uint64_t offset, size_t length, uint8_t* out) {
    if (offset > image.size() || image.size() - offset < length) return false;
    std::memcpy(out, image.data() + offset, length);
    return true;
  });
  if (image == sound.bytes) check.Require(verdict.empty(), "the sound image's structures fail their check");
  return 0;
}

}  // namespace fuzz

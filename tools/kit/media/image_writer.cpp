// The image as a disc build writes it, and taken apart again for the disc's check. The
// files go in as they are on disk, with their times; libarchive's error strings are
// carried as they come. Names are UTF-8 on this side, whatever the locale the program
// was started in: libarchive converts them through the thread's locale, which is made a
// UTF-8 one while an image is written or read.
#include "tools/kit/media/image_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tools/kit/create/inputs.h"
#include "tools/kit/files.h"
#include "tools/kit/read/disc_image.h"

namespace fs = std::filesystem;

namespace {

struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// While it lives, this thread converts names as UTF-8 (libarchive asks the thread's
// locale for its character set); the process's locale is left alone. Where the system
// has no C.UTF-8 locale the process's own stays, and a name it cannot convert is refused
// by libarchive in its own words.
class Utf8Names {
 public:
  Utf8Names() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
    if (utf8_ != nullptr) previous_ = uselocale(utf8_);
  }
  ~Utf8Names() {
    if (utf8_ == nullptr) return;
    uselocale(previous_);
    freelocale(utf8_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t utf8_;
  locale_t previous_ = nullptr;
};

// The next character of UTF-8 text from i (a byte that starts no character is taken as
// itself); i moves past it.
uint32_t NextCodePoint(const std::string& text, size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  uint32_t code = extra == 0 ? lead : lead & (0x3Fu >> extra);
  for (int k = 0; k < extra && i < text.size(); ++k)
    code = (code << 6) | (static_cast<unsigned char>(text[i++]) & 0x3Fu);
  return code;
}

void AppendUtf8(uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The characters libarchive's Joliet writer replaces by '_' (the Joliet rules).
bool OutsideJoliet(uint32_t code) {
  return code < 0x20 || code == '*' || code == '/' || code == ':' || code == ';' || code == '?' || code == '\\';
}

std::string Why(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

// The image writer keeps the files' data in a temporary file of its own (in TMPDIR, else
// /tmp) until the image is closed: a failure there is that folder's, not the file's whose
// data was being added.
std::string WorkingFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

constexpr char kWorkingFolderTrouble[] = "the temporary folder (TMPDIR) cannot hold the image's working file";

Problem WriteFailure(archive* a, const std::string& subject) {
  const std::string why = Why(a);
  if (why.find("temporary file") == std::string::npos) return Problem{subject, why};
  return Problem{WorkingFolder(), WithReason(kWorkingFolderTrouble, archive_errno(a)) +
                             " (while adding " + subject + ")"};
}

// The folder of the image writer's working file, tried before the writer starts: when the
// library itself cannot make that file it leaks what it had set up for it, and the words
// are the same either way.
std::optional<Problem> CheckWorkingFolder() {
  const std::string folder = WorkingFolder();
  std::string name = folder + "/.qarc-image-XXXXXX";
  const int file = mkstemp(name.data());
  if (file < 0) return Problem{folder, WithReason(kWorkingFolderTrouble, errno)};
  close(file);
  unlink(name.c_str());
  return std::nullopt;
}

// What went wrong reading the image at imagePath: cut short, or damaged in the library's words.
std::string Damaged(const std::string& imagePath, archive* a) { return DiscImage::Damage(imagePath, Why(a)); }

std::optional<Problem> AddFile(archive* a, const fs::path& path, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  std::error_code code;
  const uintmax_t size = fs::file_size(path, code);
  if (!in || code) return Problem{path.string(), "cannot read"};
  std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
  archive_entry_set_pathname(entry.get(), name.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
  archive_entry_set_mtime(entry.get(), ModifiedSeconds(path), 0);
  if (archive_write_header(a, entry.get()) != ARCHIVE_OK) return WriteFailure(a, name);
  std::vector<char> buffer(1 << 16);
  uintmax_t left = size;
  while (left > 0) {
    in.read(buffer.data(), static_cast<std::streamsize>(std::min<uintmax_t>(left, buffer.size())));
    const std::streamsize got = in.gcount();
    if (got <= 0) return Problem{path.string(), "cannot read"};
    if (archive_write_data(a, buffer.data(), static_cast<size_t>(got)) != got) return WriteFailure(a, name);
    left -= static_cast<uintmax_t>(got);
  }
  return std::nullopt;
}

}  // namespace

bool ImageHoldsTime(int64_t seconds) {
  constexpr int64_t kEarliest = -2208902400;  // 1900-01-02 00:00:00 UTC
  constexpr int64_t kLatest = 5869497600;     // 2155-12-31 00:00:00 UTC
  return seconds >= kEarliest && seconds <= kLatest;
}

int64_t DiscFileTime(int64_t seconds) {
  constexpr int64_t kStandIn = 315532800;  // 1980-01-01 00:00:00 UTC
  return ImageHoldsTime(seconds) ? seconds : kStandIn;
}

std::string CheckImageName(const std::string& relative) {
  if (relative.size() > kJolietPathBytesMax)
    return "a path longer than the Joliet names Windows reads hold (" + std::to_string(kJolietPathBytesMax) +
           " bytes of UTF-8, " + std::to_string(relative.size()) + " here)";
  size_t inName = 0;  // UTF-16 characters of the name so far
  for (size_t i = 0; i < relative.size();) {
    const uint32_t code = NextCodePoint(relative, i);
    if (code == '/') {
      inName = 0;
      continue;
    }
    if (OutsideJoliet(code))
      return "a character the Joliet names Windows reads cannot hold (* : ; ? \\ or a control character)";
    inName += code >= 0x10000 ? 2 : 1;
    if (inName > kJolietNameMax)
      return "a name longer than the " + std::to_string(kJolietNameMax) +
             " characters the Joliet names Windows reads hold: it would be cut";
  }
  return "";
}

bool ParseVolumeLabel(const std::string& text, std::string& label) {
  if (text.empty() || text.size() > 32) return false;
  label.clear();
  for (const char letter : text) {
    const char c = FoldAscii(letter);
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    label += c;
  }
  return true;
}

namespace {

// The letters of U+00C0 .. U+00FF (Latin-1's accented letters) without their marks, as a
// label of A-Z shows them; "" for the two signs among them (x and the division sign).
constexpr const char* kLatinLetters[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    "D", "N", "O", "O", "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "TH", "SS",
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    "D", "N", "O", "O", "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "TH", "Y"};

bool IsLabelLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The folder's own name, also for "." or "dir/.." (whose last component names no folder).
std::string FolderName(const std::string& folder) {
  std::error_code code;
  fs::path path = fs::absolute(fs::path(folder), code).lexically_normal();
  if (code) path = fs::path(folder).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  return path.filename().string();
}

}  // namespace

std::string DefaultVolumeLabel(const std::string& disc) {
  const std::string name = FolderName(disc);
  std::string label;
  bool letters = false;  // a letter or digit, not only '_'
  for (size_t i = 0; i < name.size();) {
    const uint32_t code = NextCodePoint(name, i);
    std::string folded;
    if (code < 0x80) {
      folded = std::string(1, FoldAscii(static_cast<char>(code)));
    } else if (code >= 0xC0 && code <= 0xFF) {
      folded = kLatinLetters[code - 0xC0];
    }
    if (folded.empty() || !IsLabelLetter(folded[0])) folded = "_";
    letters = letters || folded != "_";
    label += folded;
  }
  if (!letters) label = "INSTALL";
  return label.substr(0, kJolietLabelMax);
}

std::optional<Problem> WriteDiscImage(const std::string& folder, const std::vector<std::string>& files,
                                      const std::string& label, const std::string& imagePath) {
  if (std::optional<Problem> problem = CheckWorkingFolder()) return problem;
  const Utf8Names utf8;
  std::unique_ptr<archive, WriteCloser> a(archive_write_new());
  if (!a || archive_write_set_format_iso9660(a.get()) != ARCHIVE_OK)
    return Problem{imagePath, "the image writer is not available"};
  // Joliet holds the names as the disc has them (Windows reads those), in the long form
  // so that a name of up to 103 characters is not cut (CheckImageName refuses longer
  // ones before anything is built); Rock Ridge holds them for other systems; the
  // level-1 names beside them are the standard's 8.3 upper-case forms for older systems.
  if (archive_write_set_format_option(a.get(), "iso9660", "joliet", "long") != ARCHIVE_OK ||
      archive_write_set_format_option(a.get(), "iso9660", "volume-id", label.c_str()) != ARCHIVE_OK)
    return Problem{imagePath, "the image writer refused its options: " + Why(a.get())};
  if (archive_write_open_filename(a.get(), imagePath.c_str()) != ARCHIVE_OK)
    return Problem{imagePath, Why(a.get())};
  for (const std::string& name : files)
    if (std::optional<Problem> problem = AddFile(a.get(), fs::path(folder) / name, name)) return problem;
  if (archive_write_close(a.get()) != ARCHIVE_OK) return WriteFailure(a.get(), imagePath);
  return std::nullopt;
}

namespace {

// The volume descriptors: from sector 16, 2048 bytes each, a type byte and "CD001"; the
// set ends with type 255. The primary (type 1) and a supplementary one (type 2) whose
// escape sequence names UCS-2 (%/@, %/C or %/E: Joliet) carry the labels.
constexpr size_t kSectorBytes = 2048;
constexpr size_t kFirstDescriptorSector = 16;
constexpr size_t kMostDescriptors = 64;  // far more than any image has
constexpr size_t kVolumeIdAt = 40, kVolumeIdBytes = 32;
constexpr size_t kEscapesAt = 88;

std::string TrimmedBlanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

std::string Ucs2LabelToUtf8(const char* field) {
  std::string out;
  for (size_t i = 0; i + 1 < kVolumeIdBytes; i += 2)
    AppendUtf8((static_cast<unsigned char>(field[i]) << 8) | static_cast<unsigned char>(field[i + 1]), out);
  return TrimmedBlanks(out);
}

// A reader of the image that shows the names of one tree: libarchive prefers Rock Ridge
// over Joliet where both are there, so the other is switched off (both for the plain names).
std::optional<Problem> OpenTree(archive* a, const std::string& imagePath, ImageTree tree) {
  archive_read_support_format_iso9660(a);
  const char* options = tree == ImageTree::kJoliet      ? "iso9660:!rockridge"
                        : tree == ImageTree::kRockRidge ? "iso9660:!joliet"
                                                        : "iso9660:!joliet,!rockridge";
  if (archive_read_set_options(a, options) != ARCHIVE_OK)
    return Problem{imagePath, "the image reader refused its options: " + Why(a)};
  if (archive_read_open_filename(a, imagePath.c_str(), 1 << 16) != ARCHIVE_OK) return Problem{imagePath, Damaged(imagePath, a)};
  return std::nullopt;
}

std::string PathnameOf(archive_entry* entry) {
  const char* utf8 = archive_entry_pathname_utf8(entry);
  const char* name = utf8 != nullptr ? utf8 : archive_entry_pathname(entry);
  return name != nullptr ? name : "";
}

}  // namespace

std::optional<Problem> ReadImageLabels(const std::string& imagePath, ImageLabels& labels) {
  std::ifstream in(fs::path(imagePath), std::ios::binary);
  labels = {};
  bool primary = false;
  for (size_t n = 0; n < kMostDescriptors; ++n) {
    char sector[kSectorBytes];
    in.seekg(static_cast<std::streamoff>((kFirstDescriptorSector + n) * kSectorBytes));
    if (!in.read(sector, kSectorBytes) || std::string(sector + 1, 5) != "CD001") break;
    const auto type = static_cast<unsigned char>(sector[0]);
    if (type == 255) break;
    if (type == 1 && !primary) {
      labels.primary = TrimmedBlanks(std::string(sector + kVolumeIdAt, kVolumeIdBytes));
      primary = true;
    }
    const std::string escapes(sector + kEscapesAt, 3);
    if (type == 2 && !labels.hasJoliet && (escapes == "%/@" || escapes == "%/C" || escapes == "%/E")) {
      labels.joliet = Ucs2LabelToUtf8(sector + kVolumeIdAt);
      labels.hasJoliet = true;
    }
  }
  if (!primary) return Problem{imagePath, "no primary volume descriptor: not an ISO 9660 image"};
  return std::nullopt;
}

std::optional<Problem> ListImageTree(const std::string& imagePath, ImageTree tree, std::vector<TreeFile>& files,
                                     bool& present) {
  files.clear();
  present = false;
  if (tree == ImageTree::kJoliet) {
    ImageLabels labels;
    if (std::optional<Problem> failed = ReadImageLabels(imagePath, labels)) return failed;
    if (!labels.hasJoliet) return std::nullopt;
  }
  const Utf8Names utf8;
  std::unique_ptr<archive, ReadCloser> a(archive_read_new());
  if (std::optional<Problem> failed = OpenTree(a.get(), imagePath, tree)) return failed;
  archive_entry* entry = nullptr;
  int status;
  while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
    if (status == ARCHIVE_WARN) return Problem{imagePath, Damaged(imagePath, a.get())};
    if (tree == ImageTree::kRockRidge && archive_format(a.get()) != ARCHIVE_FORMAT_ISO9660_ROCKRIDGE)
      return std::nullopt;  // no Rock Ridge names: libarchive shows the 8.3 ones
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    files.push_back({fs::path(PathnameOf(entry)).lexically_normal().generic_string(),
                     static_cast<uint64_t>(archive_entry_size(entry)), archive_entry_mtime(entry)});
  }
  if (status != ARCHIVE_EOF) return Problem{imagePath, Damaged(imagePath, a.get())};
  // An image of no files at all shows no format: the tree is there when the writer made it.
  present = tree != ImageTree::kRockRidge || archive_format(a.get()) == ARCHIVE_FORMAT_ISO9660_ROCKRIDGE;
  std::sort(files.begin(), files.end(), [](const TreeFile& x, const TreeFile& y) { return x.path < y.path; });
  return std::nullopt;
}

bool ImageFilePlace(const fs::path& folder, const std::string& path, fs::path& place) {
  const fs::path relative = fs::path(path).lexically_normal();
  // After normalising, a ".." can only lead; "." alone is the folder itself, and a path
  // ending in a separator names a folder, not a file.
  if (relative.empty() || relative.is_absolute() || relative.has_root_name() || *relative.begin() == ".." ||
      relative == "." || !relative.has_filename())
    return false;
  place = folder / relative;
  return true;
}

std::optional<Problem> ExtractDiscImage(const std::string& imagePath, const std::string& folder,
                                        Reporter& progress) {
  std::error_code sizeCode;
  const uint64_t total = fs::file_size(imagePath, sizeCode);
  uint64_t done = 0;
  ImageLabels labels;
  if (std::optional<Problem> failed = ReadImageLabels(imagePath, labels)) return failed;
  if (!labels.hasJoliet)
    return Problem{imagePath, "no Joliet names: Windows would show only the 8.3 upper-case names"};
  const Utf8Names utf8;
  std::unique_ptr<archive, ReadCloser> a(archive_read_new());
  if (std::optional<Problem> failed = OpenTree(a.get(), imagePath, ImageTree::kJoliet)) return failed;
  archive_entry* entry = nullptr;
  int status;
  while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
    if (status == ARCHIVE_WARN) return Problem{imagePath, Damaged(imagePath, a.get())};
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const std::string name = PathnameOf(entry);
    fs::path target;
    if (!ImageFilePlace(folder, name, target))
      return Problem{imagePath, "the entry " + name + " would land outside the folder"};
    const fs::path relative = target.lexically_relative(folder);
    std::error_code code;
    fs::create_directories(target.parent_path(), code);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    // folder is this run's own: the problem names the image and the file in it.
    if (!out) return Problem{imagePath, "cannot unpack " + relative.generic_string() + " into a temporary folder"};
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int read;
    while ((read = archive_read_data_block(a.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      out.seekp(offset);
      out.write(static_cast<const char*>(block), static_cast<std::streamsize>(size));
      done += size;
      if (!progress.Progress(done, total, "")) return Problem{imagePath, "stopped", Severity::kStopped};
    }
    if (read != ARCHIVE_EOF) return Problem{imagePath, Damaged(imagePath, a.get())};
    out.close();
    if (!out) return Problem{imagePath, "cannot unpack " + relative.generic_string() + " into a temporary folder"};
    const auto seconds = std::chrono::seconds(archive_entry_mtime(entry));
    fs::last_write_time(target, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(seconds)), code);
  }
  if (status != ARCHIVE_EOF) return Problem{imagePath, Damaged(imagePath, a.get())};
  return std::nullopt;
}

// qarc media: installation media in one command. The folder DISC gets the stub setup.exe
// (branded with the publisher's logos, text and icon when asked), install.q with every
// file of PAYLOAD (the four files setup.exe takes out first, in its order), and any extra
// files; --iso makes an image of it. Everything setup.exe needs is checked before
// anything is written; the disc is built under a temporary name beside DISC, verified the
// way setup.exe will read it, and only then put in place, so a failed run leaves nothing.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "archive/writer/archive_writer.h"
#include "archive/writer/volume_files.h"
#include "tools/kit/paths.h"
#include "tools/qarc/commands.h"
#include "tools/qarc/console.h"
#include "tools/kit/create/inputs.h"
#include "tools/qarc/disc_image.h"
#include "tools/qarc/media_branding.h"
#include "tools/qarc/media_verify.h"
#include "tools/qarc/options.h"
#include "tools/qarc/progress.h"
#include "tools/qarc/terminal.h"

namespace {

namespace fs = std::filesystem;

struct MediaSettings {
  WriterOptions writer;
  bool windowGiven = false;
  CodePage page = CodePage::k1252;
  Medium medium{"cd700", 360000ull * 2048};
  std::string iso, label, stub;
  std::vector<std::string> extras;
  Branding branding;
  bool quiet = false, showProgress = false;
};

int Fail(const std::string& subject, const std::string& text) {
  std::fprintf(stderr, "qarc: %s: %s\n", ForTerminal(subject).c_str(), text.c_str());
  return kExitFatal;
}

// Where qarc finds the stub when --stub is not given: installed beside it, as
// PREFIX/share/qsetup/setup.exe for PREFIX/bin/qarc.
std::string InstalledStub() {
  std::error_code code;
  const fs::path self = fs::read_symlink("/proc/self/exe", code);
  if (code) return "";
  return (self.parent_path().parent_path() / "share" / "qsetup" / "setup.exe").string();
}

int ParseMediaOptions(const Command* self, const ParsedOptions& options, MediaSettings& out) {
  const std::string problem = ParseWriterOptions(options, "--volume-size", out.writer, out.windowGiven);
  if (!problem.empty()) return UsageError(self, problem);
  if (options.Has("--medium") && !ParseMedium(options.Value("--medium"), out.medium))
    return UsageError(self, "--medium takes cd650, cd700, dvd or a size (suffix k, M or G)");
  if (options.Has("--codepage") && !ParseCodePage(options.Value("--codepage"), out.page))
    return UsageError(self, "unknown code page '" + options.Value("--codepage") + "'");
  if (options.Has("--label") && !ParseVolumeLabel(options.Value("--label"), out.label))
    return UsageError(self, "--label takes 1 to 32 letters, digits or '_'");
  if (options.Has("--label") && !options.Has("--iso"))
    return UsageError(self, "--label names the image: give --iso as well");
  out.iso = options.Value("--iso");
  out.stub = options.Has("--stub") ? options.Value("--stub") : InstalledStub();
  out.extras = options.All("--extra");
  out.branding.productLogo = options.Value("--product-logo");
  out.branding.makerLogo = options.Value("--maker-logo");
  out.branding.icon = options.Value("--icon");
  out.branding.page = out.page;
  if (options.Has("--text")) {
    out.branding.hasText = true;
    if (!TextFromSystem(options.Value("--text"), out.page, out.branding.text))
      return UsageError(self, "the text has characters the code page cannot hold");
    if (out.branding.text.empty()) return UsageError(self, "--text takes a text that is not empty");
    if (out.branding.text.size() > kMaxTextBytes)
      return UsageError(self, "--text takes at most 255 characters of the code page");
  }
  out.quiet = options.Has("-q");
  out.showProgress = !out.quiet && console::StderrIsTerminal();
  return kExitOk;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(fs::path(path), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The payload's files with the four that setup.exe takes out first, in the order it asks
// for them: it decodes every entry before the one it wants, once for each of them.
std::vector<InputFile> SetupOrder(const std::vector<InputFile>& files) {
  std::vector<InputFile> ordered;
  std::vector<bool> taken(files.size(), false);
  for (const char* name : kSetupNames)
    for (size_t i = 0; i < files.size(); ++i)
      if (!taken[i] && SameNameIgnoringCase(files[i].storedName, name)) {
        ordered.push_back(files[i]);
        taken[i] = true;
        break;
      }
  for (size_t i = 0; i < files.size(); ++i)
    if (!taken[i]) ordered.push_back(files[i]);
  return ordered;
}

// What setup.exe needs of the payload: the installer and the uninstaller at its top, both
// libraries or neither. Returns the exit code so far (fatal, warning or ok).
int CheckSetupFiles(const std::string& payload, const std::vector<InputFile>& files) {
  bool present[4] = {};
  for (const InputFile& file : files)
    for (int i = 0; i < 4; ++i) present[i] = present[i] || SameNameIgnoringCase(file.storedName, kSetupNames[i]);
  int code = kExitOk;
  for (int i = kFirstRequiredName; i < 4; ++i)
    if (!present[i]) {
      std::fprintf(stderr, "qarc: %s: no %s at the top of the payload: setup.exe takes it out of "
                           "install.q and cannot go on without it\n",
                   ForTerminal(payload).c_str(), kSetupNames[i]);
      code = kExitFatal;
    }
  if (code == kExitOk && present[0] != present[1]) {
    std::fprintf(stderr, "qarc: %s: %s without %s: on the Windows NT family setup.exe installs "
                         "both, or the system is left half set up\n",
                 ForTerminal(payload).c_str(), present[0] ? kSetupNames[0] : kSetupNames[1],
                 present[0] ? kSetupNames[1] : kSetupNames[0]);
    code = kExitWarning;
  }
  return code;
}

char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string Folded(std::string text) {
  for (char& c : text) c = Fold(c);
  return text;
}

// The extra files: every file below each --extra folder, with its path relative to that
// folder ('/' between folders). Names Windows cannot hold, unreadable files, and names that
// clash (without regard to case) with each other or with what qarc writes are refused.
bool CollectExtras(const std::vector<std::string>& folders, CodePage page,
                   std::vector<std::pair<std::string, std::string>>& extras) {
  bool ok = true;
  std::map<std::string, std::string> taken = {{"SETUP.EXE", "setup.exe"}, {"INSTALL.Q", "install.q"}};
  for (const std::string& folder : folders) {
    std::error_code code;
    if (!fs::is_directory(fs::path(folder), code)) {
      Fail(folder, "no such folder (--extra)");
      ok = false;
      continue;
    }
    std::vector<fs::path> found;
    for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
      if (!it->is_directory(code)) found.push_back(it->path());
    if (code) {
      Fail(folder, "cannot read the folder: " + code.message());
      ok = false;
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& path : found) {
      const std::string relative = path.lexically_relative(folder).generic_string();
      std::string stored;
      if (!fs::is_regular_file(path, code) || !std::ifstream(path, std::ios::binary)) {
        Fail(path.string(), "cannot read");
        ok = false;
        continue;
      }
      std::string windowsName = relative;
      for (char& c : windowsName) c = c == '/' ? '\\' : c;
      if (!NameFromSystem(windowsName, page, stored) || !CheckStoredName(stored).empty()) {
        Fail(path.string(), "a name Windows cannot hold on the disc");
        ok = false;
        continue;
      }
      const std::string top = Folded(relative.substr(0, relative.find('/')));
      const bool follower = top.size() == 11 && top.compare(0, 8, "INSTALL.") == 0 &&
                            std::isdigit(static_cast<unsigned char>(top[8])) &&
                            std::isdigit(static_cast<unsigned char>(top[9])) &&
                            std::isdigit(static_cast<unsigned char>(top[10]));
      if (follower) {
        Fail(path.string(), "would take the name of a volume of install.q");
        ok = false;
        continue;
      }
      // The file's own name and each folder above it must be free (or the same folder).
      for (size_t slash = relative.find('/'); ; slash = relative.find('/', slash + 1)) {
        const bool isFolder = slash != std::string::npos;
        const std::string part = isFolder ? relative.substr(0, slash) : relative;
        const std::string key = Folded(part) + (isFolder ? "/" : "");
        const std::string other = Folded(part) + (isFolder ? "" : "/");
        const auto clash = taken.find(key);
        if (taken.count(other) != 0 || (clash != taken.end() && (!isFolder || clash->second != part))) {
          Fail(path.string(), "differs only in case from " +
                                     (taken.count(other) ? taken[other] : clash->second) +
                                     " on the disc (Windows does not tell them apart)");
          ok = false;
          break;
        }
        taken[key] = part;
        if (!isFolder) break;
      }
      extras.emplace_back(path.string(), relative);
    }
  }
  return ok;
}

// The temporary folder beside target that the disc is built in; removed unless kept.
struct BuildFolder {
  fs::path path;
  bool keep = false;
  explicit BuildFolder(const fs::path& target) {
    const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    path = parent / (".qarc-media-" + std::to_string(getpid()) + ".qtmp");
  }
  ~BuildFolder() {
    std::error_code code;
    if (!keep) fs::remove_all(path, code);
  }
};

// A progress line while install.q is coded, answering Ctrl-C like c does.
struct MediaProgress {
  ProgressMeter* meter;
  const std::vector<InputFile>* files;
  static bool Report(void* context, uint64_t done, uint64_t, size_t entry) {
    const MediaProgress& self = *static_cast<const MediaProgress*>(context);
    if (entry == kNoEntry) self.meter->Finish();
    else self.meter->Update(done, (*self.files)[entry].path);
    return !console::StopRequested();
  }
};

class FileSource : public EntrySource {
 public:
  explicit FileSource(const std::vector<InputFile>& files) : files_(files) {}
  bool Open(size_t index) override {
    in_.open(fs::path(files_[index].path), std::ios::binary);
    return in_.is_open();
  }
  int64_t Read(uint8_t* buffer, size_t count) override {
    in_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    if (in_.bad()) return -1;
    const std::streamsize got = in_.gcount();
    in_.clear(in_.rdstate() & ~(std::ios::failbit | std::ios::eofbit));
    return static_cast<int64_t>(got);
  }
  void Close() override {
    in_.close();
    in_.clear();
  }

 private:
  const std::vector<InputFile>& files_;
  std::ifstream in_;
};

// install.q and its followers into folder; "" or the problem.
std::string WriteArchiveInto(const fs::path& folder, const std::vector<InputFile>& files,
                             MediaSettings& settings, StreamResult& result) {
  uint64_t total = 0;
  for (const InputFile& file : files) total += file.size;
  if (!settings.windowGiven) {
    int bits = static_cast<int>(kWriterMinWindowBits);
    while (bits < static_cast<int>(kWriterMaxWindowBits) && (uint64_t{1} << bits) < total) ++bits;
    settings.writer.windowBits = bits;
  }
  const std::string first = ToCorePath((folder / "install.q").string());
  VolumeFiles volumes([&](int32_t number) { return ForDisplay(VolumeFileName(first, number)); },
                      nullptr);
  ProgressMeter meter(settings.showProgress, total);
  MediaProgress progress{&meter, &files};
  settings.writer.progress = MediaProgress::Report;
  settings.writer.progressContext = &progress;
  settings.writer.order = EntryOrder::kAsGiven;
  FileSource source(files);
  result = WriteArchiveStream(EntriesOf(files, false), source, volumes, settings.writer);
  meter.Finish();
  if (result.status == WriterStatus::kStopped) return "stopped";
  if (result.status == WriterStatus::kReadFailed) return files[result.failedEntry].path + ": cannot read";
  if (result.status == WriterStatus::kInputChanged) return files[result.failedEntry].path + ": changed while it was read";
  if (result.status == WriterStatus::kTooManyVolumes) return "more than 65535 volumes: give a larger --volume-size";
  if (result.status != WriterStatus::kOk) return volumes.Problem().empty() ? "the archive could not be written" : volumes.Problem();
  if (!volumes.Commit()) return volumes.Problem();
  return "";
}

bool CopyExtras(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& extras) {
  for (const auto& [from, relative] : extras) {
    const fs::path to = folder / relative;
    std::error_code code;
    fs::create_directories(to.parent_path(), code);
    if (!fs::copy_file(from, to, code)) {
      Fail(from, "cannot copy onto the disc: " + code.message());
      return false;
    }
    fs::last_write_time(to, fs::last_write_time(from, code), code);
  }
  return true;
}

// The disc's files relative to folder, '/' between folders, in name order.
std::vector<std::string> DiscFiles(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code code;
  for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
    if (it->is_regular_file(code)) names.push_back(it->path().lexically_relative(folder).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string DefaultLabel(const std::string& disc) {
  std::string label;
  for (char c : fs::path(disc).lexically_normal().filename().string()) {
    c = Fold(c);
    label += (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
  }
  if (label.empty()) label = "INSTALL";
  return label.substr(0, 32);
}

std::string DiscSetMessage(uint64_t needed, const Medium& medium) {
  return "the disc takes " + std::to_string(needed) + " bytes, more than " + medium.name +
         " holds (" + std::to_string(medium.bytes) + "). setup.exe reads every volume of "
         "install.q from the folder it starts in and cannot ask for another disc, so a set "
         "of discs is not possible: give a larger --medium or a smaller payload; nothing written";
}

// The verify of a finished disc or image: qarc media --verify DISC|IMAGE [PAYLOAD].
int RunVerifyOnly(const ParsedOptions& options, const MediaSettings& settings) {
  const std::string& target = options.positional[0];
  std::vector<InputFile> payload;
  if (options.positional.size() > 1) {
    TerminalReporter collecting;
    if (!CollectFolderContents(options.positional[1], "", settings.page, payload, collecting))
      return kExitFatal;
  }
  VerifySettings verify;
  verify.shownName = target;
  verify.payload = options.positional.size() > 1 ? &payload : nullptr;
  verify.page = settings.page;
  verify.medium = settings.medium;
  verify.quiet = settings.quiet;
  std::error_code code;
  if (fs::is_directory(target, code)) {
    verify.disc = target;
    verify.discBytes = DiscFootprint(target);
    return VerifyDisc(verify);
  }
  if (!fs::is_regular_file(target, code)) return Fail(target, "no such disc folder or image");
  if (!DiscImage::LooksLikeImage(target)) return Fail(target, "neither a folder nor an ISO 9660 image");
  BuildFolder unpacked(fs::temp_directory_path() / "qarc-image");
  fs::create_directories(unpacked.path, code);
  const std::string problem = ExtractDiscImage(target, unpacked.path.string());
  if (!problem.empty()) return Fail(target, problem);
  verify.disc = unpacked.path.string();
  verify.discBytes = fs::file_size(target, code);
  return VerifyDisc(verify);
}

}  // namespace

int RunMedia(const Arguments& args) {
  const Command* self = FindCommand("media");
  const ParsedOptions options = ParseOptions(
      args, {{"-w", true}, {"-m", true}, {"--volume-size", true}, {"--codepage", true},
             {"-q", false}, {"--extra", true}, {"--iso", true}, {"--label", true},
             {"--medium", true}, {"--stub", true}, {"--product-logo", true},
             {"--maker-logo", true}, {"--text", true}, {"--icon", true}, {"--verify", false}});
  if (!options.error.empty()) return UsageError(self, options.error);
  MediaSettings settings;
  if (const int code = ParseMediaOptions(self, options, settings)) return code;
  if (options.Has("--verify")) {
    if (options.positional.empty() || options.positional.size() > 2)
      return UsageError(self, "--verify takes a disc folder or image, and the payload if at hand");
    return RunVerifyOnly(options, settings);
  }
  if (options.positional.size() != 2) return UsageError(self, "give the disc folder and the payload folder");
  // "disc/" names the folder disc: the build folder goes beside it, not into it.
  std::string disc = options.positional[0];
  while (disc.size() > 1 && disc.back() == '/') disc.pop_back();
  const std::string& payloadFolder = options.positional[1];
  if (settings.label.empty()) settings.label = DefaultLabel(disc);
  console::SetStopEndsAtOnce(true);
  const auto started = std::chrono::steady_clock::now();

  // Everything is checked before anything is written.
  ExitCode exit;
  std::error_code code;
  if (fs::exists(fs::symlink_status(disc, code)) &&
      !(fs::is_directory(disc, code) && fs::is_empty(disc, code)))
    return Fail(disc, "exists and is not an empty folder; nothing written");
  if (!settings.iso.empty() && fs::exists(fs::symlink_status(settings.iso, code)) &&
      !fs::is_regular_file(fs::symlink_status(settings.iso, code)))
    return Fail(settings.iso, "exists and is not a file; nothing written");
  std::vector<uint8_t> stub, branded;
  std::string summary;
  if (settings.stub.empty() || !ReadWhole(settings.stub, stub))
    return Fail(settings.stub.empty() ? "setup.exe" : settings.stub,
                   "cannot read the stub (give --stub FILE, the i686 setup.exe of the build)");
  std::string problem = CheckStub(stub, summary);
  if (!problem.empty()) return Fail(settings.stub, "not a setup.exe stub: " + problem);
  problem = BrandStub(stub, settings.branding, branded);
  if (!problem.empty()) {
    // The message begins with the file it is about.
    const size_t colon = problem.find(": ");
    return colon == std::string::npos ? Fail(settings.stub, problem)
                                      : Fail(problem.substr(0, colon), problem.substr(colon + 2));
  }
  problem = CheckStub(branded, summary);
  if (!problem.empty()) return Fail(settings.stub, "the branded copy does not check: " + problem);
  if (settings.branding.hasText && EstimatedTextWidth(settings.branding.text) > kTextRoom) {
    std::fprintf(stderr, "qarc: --text: about %d pixels wide at 96 DPI; the start screen has %d "
                         "beside the maker's logo, the rest is cut off\n",
                 EstimatedTextWidth(settings.branding.text), kTextRoom);
    exit.Note(kExitWarning);
  }
  std::vector<InputFile> files;
  TerminalReporter collecting;
  const bool collected = CollectFolderContents(payloadFolder, "", settings.page, files, collecting);
  exit.Note(collecting.Exit());
  if (!collected) return Fail(payloadFolder, "nothing written");
  exit.Note(CheckSetupFiles(payloadFolder, files));
  if (exit.Value() == kExitFatal) return kExitFatal;
  if (files.size() > kWriterMaxEntries) return Fail(payloadFolder, "more than 65535 files");
  std::vector<std::pair<std::string, std::string>> extras;
  if (!CollectExtras(settings.extras, settings.page, extras)) return Fail(disc, "nothing written");
  files = SetupOrder(files);

  // Built under a temporary name beside the disc, verified, then put in place.
  console::SetStopEndsAtOnce(false);
  BuildFolder build(fs::path(disc).lexically_normal());
  fs::remove_all(build.path, code);
  if (!fs::create_directories(build.path, code)) return Fail(build.path.string(), "cannot create: " + code.message());
  {
    std::ofstream out(build.path / "setup.exe", std::ios::binary);
    out.write(reinterpret_cast<const char*>(branded.data()), static_cast<std::streamsize>(branded.size()));
    if (!out) return Fail(disc + "/setup.exe", "cannot write");
  }
  StreamResult result;
  problem = WriteArchiveInto(build.path, files, settings, result);
  if (problem == "stopped") {
    std::fprintf(stderr, "qarc: %s: stopped; nothing written\n", ForTerminal(disc).c_str());
    return kExitStopped;
  }
  if (!problem.empty()) return Fail(disc + "/install.q", problem + "; nothing written");
  if (!CopyExtras(build.path, extras)) return kExitFatal;
  uint64_t footprint = DiscFootprint(build.path.string());
  if (footprint > settings.medium.bytes) return Fail(disc, DiscSetMessage(footprint, settings.medium));

  std::string isoTemp;
  if (!settings.iso.empty()) {
    isoTemp = (fs::path(settings.iso).parent_path() / ("." + fs::path(settings.iso).filename().string() + ".qtmp")).string();
    problem = WriteDiscImage(build.path.string(), DiscFiles(build.path), settings.label, isoTemp);
    if (!problem.empty()) {
      fs::remove(isoTemp, code);
      return Fail(settings.iso, problem + "; nothing written");
    }
    footprint = fs::file_size(isoTemp, code);
    if (footprint > settings.medium.bytes) {
      fs::remove(isoTemp, code);
      return Fail(disc, DiscSetMessage(footprint, settings.medium));
    }
  }
  if (!settings.quiet) {
    uint64_t total = 0;
    for (const InputFile& file : files) total += file.size;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    std::printf("%s: %zu file%s, %llu bytes in, %llu bytes out, %d volume%s, %zu extra file%s, %.1f s\n",
                ForTerminal(disc).c_str(), files.size(), files.size() == 1 ? "" : "s",
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(result.archiveBytes),
                result.volumeCount, result.volumeCount == 1 ? "" : "s", extras.size(),
                extras.size() == 1 ? "" : "s", SummarySeconds(elapsed.count()));
  }

  // The disc as setup.exe will read it, from the folder and from inside the image.
  VerifySettings verify;
  verify.disc = build.path.string();
  verify.shownName = disc;
  verify.payload = &files;
  verify.page = settings.page;
  verify.medium = settings.medium;
  verify.discBytes = footprint;
  verify.quiet = settings.quiet;
  const int verified = VerifyDisc(verify);
  if (verified == kExitFatal) {
    if (!isoTemp.empty()) fs::remove(isoTemp, code);
    return Fail(disc, "the disc does not read back; nothing written");
  }
  if (!isoTemp.empty()) {
    BuildFolder unpacked(fs::temp_directory_path() / "qarc-image");
    fs::create_directories(unpacked.path, code);
    problem = ExtractDiscImage(isoTemp, unpacked.path.string());
    verify.disc = unpacked.path.string();
    verify.shownName = settings.iso;
    verify.quiet = true;  // the checklist is the folder's; the image's files are the same
    if (!problem.empty() || VerifyDisc(verify) == kExitFatal) {
      fs::remove(isoTemp, code);
      return Fail(settings.iso, (problem.empty() ? "the image does not read back" : problem) + "; nothing written");
    }
    if (!settings.quiet)
      std::printf("%s: %llu bytes, label %s, read back from the image: verified\n",
                  ForTerminal(settings.iso).c_str(), static_cast<unsigned long long>(footprint),
                  settings.label.c_str());
  }
  if (fs::exists(disc, code)) fs::remove(disc, code);  // an empty folder, checked above
  fs::rename(build.path, disc, code);
  if (code) {
    if (!isoTemp.empty()) fs::remove(isoTemp, code);
    return Fail(disc, "cannot put the disc in place: " + code.message());
  }
  build.keep = true;
  if (!isoTemp.empty()) {
    fs::rename(isoTemp, settings.iso, code);
    if (code) return Fail(settings.iso, "cannot put the image in place: " + code.message());
  }
  return exit.Value();
}

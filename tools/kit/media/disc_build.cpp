// The steps of a disc build. The disc is made in a temporary folder beside its place, so
// that putting it there is one rename within a file system; the image likewise.
#include "tools/kit/media/disc_build.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/setup_contract.h"
#include "platform/leftovers.h"
#include "tools/kit/create/write_archive.h"
#include "tools/kit/files.h"
#include "tools/kit/media/digest_file.h"
#include "tools/kit/media/image_writer.h"
#include "tools/kit/path_clash.h"

namespace fs = std::filesystem;

namespace {

// setup.exe is some tens of kB; 16 MB leaves room for any stub with large resources, while
// a wrong file given for it (a disc image, a device) is refused before it fills memory.
constexpr uint64_t kMaxStubBytes = 16u << 20;

// The disc's files relative to folder, '/' between folders, in name order.
std::vector<std::string> DiscFiles(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code code;
  for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
    if (it->is_regular_file(code)) names.push_back(it->path().lexically_relative(folder).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

// data as the file at path, a new one in the place of what was there.
bool Rewrite(const fs::path& path, const std::vector<uint8_t>& data) {
  std::error_code code;
  fs::remove(path, code);
  if (code) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  return static_cast<bool>(out);
}

// A failed check of the built disc: nothing of it is put in place.
VerifyReport NothingWritten(VerifyReport report) {
  if (!report.verified)
    for (Problem& problem : report.problems) problem.text += "; nothing written";
  return report;
}

}  // namespace

DiscBuild::DiscBuild(DiscSettings settings, Reporter& reporter)
    : settings_(std::move(settings)), reporter_(*this, reporter) {}

DiscBuild::~DiscBuild() {
  // The temporary folders go first (a committed disc has left its own), then the parents
  // made for a build that did not finish: only while they are empty, so that nothing put
  // there meanwhile by anyone else is touched.
  folder_.reset();
  imageFolder_.reset();
  if (!committed_) {
    std::error_code code;
    for (auto made = madeFolders_.rbegin(); made != madeFolders_.rend(); ++made) fs::remove(*made, code);
  }
  ForgetLeftovers();
}

void DiscBuild::ForgetLeftovers() {
  for (const int32_t leftover : leftovers_) platform::ForgetLeftover(leftover);
  leftovers_.clear();
}

bool DiscBuild::Fail(const Problem& problem) {
  reporter_.Report(problem);
  return false;
}

Problem DiscBuild::Shown(Problem problem) const {
  const auto replace = [](std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  };
  for (std::string* text : {&problem.subject, &problem.text}) {
    replace(*text, imageTemp_, settings_.image);
    if (folder_) replace(*text, folder_->Path().string(), settings_.disc);
  }
  return problem;
}

VerifyReport DiscBuild::Shown(VerifyReport report) const {
  for (Problem& problem : report.problems) problem = Shown(std::move(problem));
  return report;
}

bool DiscBuild::CheckPlaces() {
  const DiscSettings& s = settings_;
  const DiscSettingNames& n = s.names;
  const auto named = [](const std::string& role, const std::string& option, const std::string& path) {
    return role + " (" + option + " " + path + ")";
  };
  // The folders first, each fault in one line: what is walked must be a folder.
  const auto notFolder = [&](const std::string& folder, const std::string& option) {
    const std::string why = NotAFolder(folder);
    return why.empty() ? false : !Fail({folder, why + " (" + option + "); nothing written"});
  };
  if (notFolder(s.payload, n.payload)) return false;
  for (const std::string& extra : s.extras)
    if (notFolder(extra, n.extraOption)) return false;
  InputPaths inputs;
  inputs.AddFile(s.stub, named("the stub", n.stubOption, s.stub));
  inputs.AddFile(s.branding.productLogo, named("the product logo", n.productLogo, s.branding.productLogo));
  inputs.AddFile(s.branding.makerLogo, named("the maker's logo", n.makerLogo, s.branding.makerLogo));
  inputs.AddFile(s.branding.icon, named("the icon", n.icon, s.branding.icon));
  // The signing key and its password: never overwritten, and never shipped, which they
  // would be from inside a folder that goes onto the disc.
  const SigningNames& sn = s.signing.names;
  const auto option = [](const std::string& name) { return name.substr(0, name.find(' ')); };
  const std::pair<std::string, std::string> secrets[] = {
      {s.signing.pkcs12, named("the signing key", option(sn.pkcs12), s.signing.pkcs12)},
      {s.signing.passwordFile, named("the key's password", option(sn.passwordFile), s.signing.passwordFile)}};
  for (const auto& [secret, what] : secrets) {
    if (secret.empty()) continue;
    inputs.AddFile(secret, what);
    std::vector<std::pair<std::string, std::string>> walked = {{s.payload, named("the payload", n.payload, s.payload)}};
    for (const std::string& extra : s.extras) walked.push_back({extra, named("an extra folder", n.extraOption, extra)});
    for (const auto& [folder, folderWhat] : walked)
      if (IsInside(secret, folder))
        return Fail({secret, "lies inside " + folderWhat + ", whose files go onto the disc: " + what +
                                 " would be shipped with it; nothing written"});
  }
  inputs.AddFolder(s.payload, named("the payload", n.payload, s.payload));
  for (const std::string& extra : s.extras) inputs.AddFolder(extra, named("an extra folder", n.extraOption, extra));
  const std::string intoInput = StandardOutputClash(inputs, s.outputFile);
  if (!intoInput.empty()) return Fail({"standard output", intoInput + "; nothing written"});
  for (const std::string& output : {s.disc, s.image}) {
    if (output.empty()) continue;
    const std::string clash = inputs.Clash(output);
    if (!clash.empty()) return Fail({output, clash + "; nothing written"});
  }
  if (s.image.empty()) return true;
  const std::string last = fs::path(s.image).lexically_normal().filename().string();
  if (last.empty() || last == "." || last == "..")
    return Fail({s.image, "names a folder, not the image's file; nothing written"});
  if (IsInside(s.image, s.disc))
    return Fail({s.image, std::string(SamePlace(s.image, s.disc) ? "is" : "lies inside") + " the disc folder (" +
                              n.disc + " " + s.disc + ") that the image is made of; nothing written"});
  if (IsInside(s.disc, s.image))
    return Fail({s.disc, "lies inside the image's place (" + n.image + " " + s.image + "); nothing written"});
  return true;
}

bool DiscBuild::Check() {
  const DiscSettings& s = settings_;
  std::error_code code;
  if (!CheckPlaces()) return false;
  if (fs::exists(fs::symlink_status(s.disc, code)) &&
      !(fs::is_directory(s.disc, code) && fs::is_empty(s.disc, code)))
    return Fail({s.disc, "exists and is not an empty folder; nothing written"});
  if (!s.image.empty() && fs::exists(fs::symlink_status(s.image, code)) &&
      !fs::is_regular_file(fs::symlink_status(s.image, code)))
    return Fail({s.image, "exists and is not a file; nothing written"});
  if (!s.image.empty() && !s.replaceImage && fs::exists(fs::symlink_status(s.image, code)))
    return Fail({s.image, "exists: give " + s.names.replaceImage + " to replace it; nothing written"});
  if (s.signing.Wanted())
    if (std::optional<Problem> failed = CheckSigning(s.signing)) {
      failed->text += "; nothing written";
      return Fail(*failed);
    }
  if (!PrepareStub()) return false;
  if (!CollectFolderContents(s.payload, "", s.page, files_, reporter_))
    return Fail({s.disc, "nothing written"});
  if (!CheckSetupFiles(s.payload, files_, reporter_)) return false;
  if (files_.size() > kWriterMaxEntries) return Fail({s.payload, "more than 65535 files; nothing written"});
  if (!CollectExtras(s.extras, s.page, !s.image.empty(), extras_, reporter_))
    return Fail({s.disc, "nothing written"});
  if (!CheckExtras()) return false;
  files_ = SetupOrder(files_);
  summary_.files = files_.size();
  summary_.inputBytes = TotalBytes(files_);
  summary_.extraFiles = extras_.size();
  summary_.label = s.label.empty() ? DefaultVolumeLabel(s.disc) : s.label;
  if (!s.image.empty() && summary_.label.size() > kJolietLabelMax)
    reporter_.Report({s.names.label,
                      summary_.label + " is longer than the " + std::to_string(kJolietLabelMax) +
                          " characters of the Joliet label, the one Windows shows: it shows " +
                          summary_.label.substr(0, kJolietLabelMax) +
                          " (the primary label, which other systems show, holds all of it)",
                      Severity::kWarning});
  return true;
}

bool DiscBuild::CheckExtras() {
  uint64_t blocks = 0;
  for (const ExtraFile& extra : extras_) {
    blocks += (extra.size + 2047) / 2048;
    if (!ImageHoldsTime(extra.modified))
      reporter_.Report({extra.from,
                        std::string("its time is outside the times a disc's directory holds (") + kDiscTimeRange +
                            "): copied as 1980-01-01 00:00:00",
                        Severity::kWarning});
  }
  // The extra files alone not fitting is known now, before anything is coded or copied.
  return blocks * 2048 <= settings_.medium.bytes || FitsTheMedium(blocks * 2048);
}

bool DiscBuild::PrepareStub() {
  const DiscSettings& s = settings_;
  // Every refusal here comes before anything is made, and says so; one about the stub
  // as a whole (its resources) names the stub.
  const auto refuse = [this, &s](Problem problem) {
    if (problem.subject.empty()) problem.subject = s.stub;
    problem.text += "; nothing written";
    return Fail(problem);
  };
  std::vector<uint8_t> stub;
  const std::string unread = !s.stub.empty()         ? ReadRegularFile(s.stub, kMaxStubBytes, stub)
                             : s.stubLookedIn.empty() ? "not found"
                                                      : "not found in " + s.stubLookedIn;
  if (!unread.empty())
    return refuse({s.stub.empty() ? "setup.exe" : s.stub,
                   "cannot read the stub: " + unread + " (give " + s.names.stub + ", the i686 setup.exe of the build)"});
  std::string summary;
  std::string problem = CheckStub(stub, summary);
  if (!problem.empty()) return refuse({s.stub, "not a setup.exe stub: " + problem});
  if (s.signing.Wanted() && IsSignedProgram(stub))
    return refuse({s.stub, "is signed already: give the unsigned stub, whose branded copy is signed last"});
  if (std::optional<Problem> failed = BrandStub(stub, s.branding, branded_)) return refuse(*failed);
  problem = CheckStub(branded_, summary);
  if (!problem.empty()) return refuse({s.stub, "the branded copy does not check: " + problem});
  const int width = EstimatedTextWidth(s.branding.text);
  if (s.branding.hasText && width > kTextRoom)
    reporter_.Report({s.names.text, "about " + std::to_string(width) + " pixels wide at 96 DPI; the start "
                                    "screen has " + std::to_string(kTextRoom) +
                                    " beside the maker's logo, the rest is cut off",
                      Severity::kWarning});
  return true;
}

bool DiscBuild::MakeParent(const std::string& place) {
  const fs::path parent = fs::path(place).lexically_normal().parent_path();
  if (parent.empty()) return true;
  std::vector<std::string> missing;
  std::error_code code;
  for (fs::path at = parent; at.has_relative_path() && !fs::exists(fs::symlink_status(at, code));
       at = at.parent_path())
    missing.insert(missing.begin(), at.string());
  // Noted before they are made: a failure half way leaves some of them, to be removed too.
  // (An exit at once removes them only while they are empty: no one else's file goes.)
  madeFolders_.insert(madeFolders_.end(), missing.begin(), missing.end());
  for (const std::string& folder : missing)
    leftovers_.push_back(platform::NoteLeftover(folder.c_str(), platform::LeftoverKind::kEmptyFolder));
  fs::create_directories(parent, code);
  if (code) return Fail({place, "cannot make the folder " + parent.string() + ": " + code.message() + "; nothing written"});
  return true;
}

bool DiscBuild::Build() {
  const std::string& disc = settings_.disc;
  std::error_code code;
  // An existing folder (checked empty) is filled where it is: replacing it would turn a
  // link into a folder and cannot be done at a mount point.
  inPlace_ = fs::is_directory(disc, code);
  if (!inPlace_ && !MakeParent(disc)) return false;
  const fs::path parent = fs::path(disc).lexically_normal().parent_path();
  const fs::path home = inPlace_ ? fs::path(disc) : parent.empty() ? fs::path(".") : parent;
  folder_ = std::make_unique<TemporaryFolder>(".qarc-media-", home, ".qtmp");
  if (!folder_->Made()) return Fail({disc, folder_->Problem() + "; nothing written"});
  if (!WriteStub() || !SignStub() || !WriteArchive() || !WriteDigests() || !CopyExtras())
    return false;
  summary_.footprint = DiscFootprint(folder_->Path().string());
  return FitsTheMedium(summary_.footprint) && WriteImage();
}

bool DiscBuild::WriteStub() {
  errno = 0;
  std::ofstream out(folder_->Path() / "setup.exe", std::ios::binary);
  out.write(reinterpret_cast<const char*>(branded_.data()), static_cast<std::streamsize>(branded_.size()));
  out.close();
  if (out) return true;
  return Fail({settings_.disc + "/setup.exe", WithReason("cannot write", errno) + "; nothing written"});
}

// The branded copy on the disc signed, then checked: a signature was added and nothing
// else changed, the program is still a stub, and the signature verifies.
bool DiscBuild::SignStub() {
  const Signing& signing = settings_.signing;
  if (!signing.Wanted()) return true;
  const fs::path path = folder_->Path() / "setup.exe";
  const std::string shown = settings_.disc + "/setup.exe";
  // A stop while the signer runs ends it, and the build, as a stop anywhere else does.
  const auto stopWanted = [this] { return !reporter_.Progress(0, 0, ""); };
  const Problem stopped{settings_.disc, "stopped; nothing written", Severity::kStopped};
  if (std::optional<Problem> failed = SignProgram(signing, path.string(), shown, stopWanted)) {
    if (failed->severity == Severity::kStopped) return Fail(stopped);
    failed->text += "; nothing written";
    return Fail(*failed);
  }
  // The signer's result must be the file itself: a link would put a pointer out of the
  // disc in setup.exe's place.
  std::error_code code;
  if (!fs::is_regular_file(fs::symlink_status(path, code)))
    return Fail({shown, "the signer left no regular file in setup.exe's place (a link, a folder or nothing); "
                        "nothing written"});
  std::vector<uint8_t> signedCopy;
  if (!ReadWholeFile(path, signedCopy)) return Fail({shown, "cannot read the signed copy; nothing written"});
  // The bytes read are the ones checked and shipped: written to a new file, so that
  // anything still holding the signer's file open cannot change the disc's copy.
  if (!Rewrite(path, signedCopy)) return Fail({shown, "cannot write the signed copy; nothing written"});
  const std::string signer = signing.command.empty() ? "osslsigncode" : signing.names.command;
  std::string problem = OnlySignatureAdded(branded_, signedCopy), summary;
  if (problem.empty()) problem = CheckStub(signedCopy, summary);
  if (!problem.empty())
    return Fail({shown, "not signed as it should be by " + signer + ": " + problem + "; nothing written"});
  const SignatureCheck check = CheckSignature(path.string(), stopWanted);
  if (check.state != SignatureCheck::State::kSigned && stopWanted()) return Fail(stopped);
  if (check.state != SignatureCheck::State::kSigned)
    return Fail({shown, "the new signature does not check: " + check.problem + "; nothing written"});
  signed_ = std::move(signedCopy);
  return true;
}

bool DiscBuild::WriteArchive() {
  ArchiveJob job;
  job.archive = (folder_->Path() / kSetupArchiveName).string();
  job.shownName = settings_.disc + "/" + kSetupArchiveName;
  job.writer = settings_.writer;
  job.writer.order = EntryOrder::kAsGiven;  // SetupOrder's
  job.windowGiven = settings_.windowGiven;
  job.volumeSizeName = settings_.names.volumeSize;
  const ArchiveOutcome outcome = WriteArchiveFromFiles(files_, job, reporter_);
  summary_.archive = outcome.stream;
  if (outcome.Written()) return VolumesHavePlainNames();
  // A stop ends the whole build, not just the archive.
  if (outcome.stream.status == WriterStatus::kStopped)
    return Fail({settings_.disc, "stopped; nothing written", Severity::kStopped});
  for (const Problem& problem : outcome.failure) reporter_.Report(problem);
  return false;
}

// An image gives each volume a plain ISO 9660 name too, for DOS and readers without
// Joliet; those names hold extensions of three characters, so install.999 is the last a
// set can reach there. More volumes would be mangled under names setup.exe never asks for.
bool DiscBuild::VolumesHavePlainNames() {
  constexpr int kMostPlainVolumes = 999;
  const int volumes = summary_.archive.volumeCount;
  if (settings_.image.empty() || volumes <= kMostPlainVolumes) return true;
  return Fail({settings_.image, std::string(kSetupArchiveName) + " takes " + std::to_string(volumes) +
                                    " volumes, and an image's plain ISO 9660 names hold three-character "
                                    "extensions, at most install.999: give a larger " +
                                    settings_.names.volumeSize + "; nothing written"});
}

// The SHA-256 of every payload file beside install.q: the check that outlasts the disc's
// making, for qarc t, x, e, p and verify, stronger than the entries' 16-bit checksums.
bool DiscBuild::WriteDigests() {
  const std::string name = DiscDigestListName();
  std::optional<Problem> failed =
      WriteDigestList(files_, settings_.page, folder_->Path() / name, settings_.disc + "/" + name);
  if (!failed) return true;
  failed->text += "; nothing written";
  return Fail(*failed);
}

bool DiscBuild::CopyExtras() {
  const Problem stopped{settings_.disc, "stopped; nothing written", Severity::kStopped};
  for (const ExtraFile& extra : extras_) {
    // A stop is answered between files, and a copy the stop signal interrupted (the
    // handler does not restart system calls) is the stop, never a failure to copy; one
    // interrupted otherwise is made again over its own partial copy.
    if (!reporter_.Progress(0, 0, "")) return Fail(stopped);
    const fs::path to = folder_->Path() / extra.relative;
    std::error_code code;
    fs::create_directories(to.parent_path(), code);
    bool copied = fs::copy_file(extra.from, to, code);
    for (int again = 0; !copied && code == std::errc::interrupted && again < 100; ++again) {
      if (!reporter_.Progress(0, 0, "")) return Fail(stopped);
      copied = fs::copy_file(extra.from, to, fs::copy_options::overwrite_existing, code);
    }
    if (!copied) return Fail({extra.from, "cannot copy onto the disc: " + code.message()});
    if (!SetModifiedSeconds(to, DiscFileTime(extra.modified)))
      return Fail({extra.from, "cannot set the time of its copy on the disc"});
  }
  return true;
}

bool DiscBuild::FitsTheMedium(uint64_t bytes) {
  const Medium& medium = settings_.medium;
  if (bytes <= medium.bytes) return true;
  return Fail({settings_.disc,
               "the disc takes " + std::to_string(bytes) + " bytes, more than " + medium.name + " holds (" +
                   std::to_string(medium.bytes) + "). setup.exe reads every volume of install.q from the "
                   "folder it starts in and cannot ask for another disc, so a set of discs is not "
                   "possible: give a larger " + settings_.names.medium +
                   " or a smaller payload; nothing written"});
}

bool DiscBuild::WriteImage() {
  if (settings_.image.empty()) return true;
  const fs::path image = fs::path(settings_.image).lexically_normal();
  if (!MakeParent(settings_.image)) return false;
  // A folder of this run's own beside the image's place: no file of that folder, however
  // it is named, is written over while the image is made.
  imageFolder_ = std::make_unique<TemporaryFolder>(
      ".qarc-image-", image.parent_path().empty() ? fs::path(".") : image.parent_path(), ".qtmp");
  if (!imageFolder_->Made()) return Fail({settings_.image, imageFolder_->Problem() + "; nothing written"});
  imageTemp_ = (imageFolder_->Path() / image.filename()).string();
  const fs::path& folder = folder_->Path();
  std::optional<Problem> failed = WriteDiscImage(folder.string(), DiscFiles(folder), summary_.label, imageTemp_);
  if (failed) {
    failed->text += "; nothing written";
    return Fail(*failed);
  }
  std::error_code code;
  summary_.footprint = fs::file_size(imageTemp_, code);
  return FitsTheMedium(summary_.footprint);
}

VerifySettings DiscBuild::VerifyOf(const std::string& shownName) const {
  VerifySettings verify;
  verify.shownName = shownName;
  verify.payload = &files_;
  verify.extras = &extras_;
  verify.stub = signed_.empty() ? &branded_ : &signed_;
  verify.label = summary_.label;
  verify.page = settings_.page;
  verify.medium = settings_.medium;
  verify.discBytes = summary_.footprint;
  return verify;
}

VerifyReport DiscBuild::VerifyFolder() const {
  VerifySettings verify = VerifyOf(settings_.disc);
  verify.disc = folder_->Path().string();
  return Shown(NothingWritten(VerifyDisc(verify, reporter_)));
}

VerifyReport DiscBuild::VerifyImage() const {
  return Shown(NothingWritten(::VerifyImage(imageTemp_, VerifyOf(settings_.image), reporter_)));
}

bool DiscBuild::PutDiscInPlace() {
  std::error_code code;
  if (!inPlace_) {
    fs::rename(folder_->Path(), settings_.disc, code);
    if (code) return Fail({settings_.disc, "cannot put the disc in place: " + code.message() + "; nothing written"});
    folder_->Keep();
    discPlaced_ = true;
    return true;
  }
  std::vector<fs::path> items;
  for (fs::directory_iterator it(folder_->Path(), code), end; !code && it != end; it.increment(code))
    items.push_back(it->path());
  for (const fs::path& item : items) {
    const fs::path to = fs::path(settings_.disc) / item.filename();
    if (fs::exists(fs::symlink_status(to, code))) {
      TakeDiscBack();
      return Fail({to.string(), "appeared while the disc was built; nothing written"});
    }
    fs::rename(item, to, code);
    if (code) {
      TakeDiscBack();
      return Fail({settings_.disc, "cannot put the disc in place: " + code.message() + "; nothing written"});
    }
    placed_.push_back(to.string());
  }
  discPlaced_ = true;
  return true;
}

void DiscBuild::TakeDiscBack() {
  // Everything removed here was made by this run and moved into place a moment ago.
  std::error_code code;
  if (!inPlace_ && discPlaced_) fs::remove_all(settings_.disc, code);
  for (const std::string& item : placed_) fs::remove_all(item, code);
  placed_.clear();
  discPlaced_ = false;
}

bool DiscBuild::Commit() {
  // Until both are in place an exit at once takes them back: the disc folder made here
  // (or what was put into the existing empty one) and the image, if it is new.
  using platform::LeftoverKind;
  std::error_code code;
  leftovers_.push_back(platform::NoteLeftover(settings_.disc.c_str(), inPlace_ ? LeftoverKind::kContents : LeftoverKind::kTree));
  if (!imageTemp_.empty() && !fs::exists(fs::symlink_status(settings_.image, code)))
    leftovers_.push_back(platform::NoteLeftover(settings_.image.c_str(), LeftoverKind::kFile));
  committed_ = PutDiscInPlace() && PutImageInPlace();
  // Placed, or taken back by the run itself: from here on the places are not this run's
  // to remove.
  ForgetLeftovers();
  return committed_;
}

bool DiscBuild::PutImageInPlace() {
  if (imageTemp_.empty()) return true;
  std::error_code code;
  fs::rename(imageTemp_, settings_.image, code);
  if (!code) return true;
  TakeDiscBack();
  return Fail({settings_.image, "cannot put the image in place: " + code.message() + "; nothing written"});
}

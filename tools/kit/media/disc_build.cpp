// The steps of a disc build. The disc is made in a temporary folder beside its place, so
// that putting it there is one rename within a file system; the image likewise.
#include "tools/kit/media/disc_build.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/setup_contract.h"
#include "tools/kit/create/write_archive.h"
#include "tools/kit/media/image_writer.h"

namespace fs = std::filesystem;

namespace {

// The disc's files relative to folder, '/' between folders, in name order.
std::vector<std::string> DiscFiles(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code code;
  for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
    if (it->is_regular_file(code)) names.push_back(it->path().lexically_relative(folder).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

// A failed check of the built disc: nothing of it is put in place.
VerifyReport NothingWritten(VerifyReport report) {
  if (!report.verified)
    for (Problem& problem : report.problems) problem.text += "; nothing written";
  return report;
}

}  // namespace

DiscBuild::DiscBuild(DiscSettings settings, Reporter& reporter)
    : settings_(std::move(settings)), reporter_(reporter) {}

DiscBuild::~DiscBuild() {
  std::error_code code;
  if (!committed_ && !imageTemp_.empty()) fs::remove(imageTemp_, code);
}

bool DiscBuild::Fail(const Problem& problem) {
  reporter_.Report(problem);
  return false;
}

bool DiscBuild::Check() {
  const DiscSettings& s = settings_;
  std::error_code code;
  if (fs::exists(fs::symlink_status(s.disc, code)) &&
      !(fs::is_directory(s.disc, code) && fs::is_empty(s.disc, code)))
    return Fail({s.disc, "exists and is not an empty folder; nothing written"});
  if (!s.image.empty() && fs::exists(fs::symlink_status(s.image, code)) &&
      !fs::is_regular_file(fs::symlink_status(s.image, code)))
    return Fail({s.image, "exists and is not a file; nothing written"});
  if (!PrepareStub()) return false;
  if (!CollectFolderContents(s.payload, "", s.page, files_, reporter_))
    return Fail({s.payload, "nothing written"});
  if (!CheckSetupFiles(s.payload, files_, reporter_)) return false;
  if (files_.size() > kWriterMaxEntries) return Fail({s.payload, "more than 65535 files"});
  if (!CollectExtras(s.extras, s.page, !s.image.empty(), extras_, reporter_))
    return Fail({s.disc, "nothing written"});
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

bool DiscBuild::PrepareStub() {
  const DiscSettings& s = settings_;
  std::vector<uint8_t> stub;
  if (s.stub.empty() || !ReadWholeFile(s.stub, stub))
    return Fail({s.stub.empty() ? "setup.exe" : s.stub,
                 "cannot read the stub (give " + s.names.stub + ", the i686 setup.exe of the build)"});
  std::string summary;
  std::string problem = CheckStub(stub, summary);
  if (!problem.empty()) return Fail({s.stub, "not a setup.exe stub: " + problem});
  if (std::optional<Problem> failed = BrandStub(stub, s.branding, branded_)) return Fail(*failed);
  problem = CheckStub(branded_, summary);
  if (!problem.empty()) return Fail({s.stub, "the branded copy does not check: " + problem});
  const int width = EstimatedTextWidth(s.branding.text);
  if (s.branding.hasText && width > kTextRoom)
    reporter_.Report({s.names.text, "about " + std::to_string(width) + " pixels wide at 96 DPI; the start "
                                    "screen has " + std::to_string(kTextRoom) +
                                    " beside the maker's logo, the rest is cut off",
                      Severity::kWarning});
  return true;
}

bool DiscBuild::Build() {
  const fs::path place = fs::path(settings_.disc).lexically_normal();
  const fs::path parent = place.parent_path().empty() ? fs::path(".") : place.parent_path();
  std::error_code code;
  fs::create_directories(parent, code);  // as making the disc itself there would
  folder_ = std::make_unique<TemporaryFolder>(".qarc-media-", parent, ".qtmp");
  if (!folder_->Made()) return Fail({settings_.disc, folder_->Problem()});
  if (!WriteStub() || !WriteArchive() || !CopyExtras()) return false;
  summary_.footprint = DiscFootprint(folder_->Path().string());
  return FitsTheMedium(summary_.footprint) && WriteImage();
}

bool DiscBuild::WriteStub() {
  std::ofstream out(folder_->Path() / "setup.exe", std::ios::binary);
  out.write(reinterpret_cast<const char*>(branded_.data()), static_cast<std::streamsize>(branded_.size()));
  return out ? true : Fail({settings_.disc + "/setup.exe", "cannot write"});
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
  if (outcome.Written()) return true;
  // A stop ends the whole build, not just the archive.
  if (outcome.stream.status == WriterStatus::kStopped)
    return Fail({settings_.disc, "stopped; nothing written", Severity::kStopped});
  for (const Problem& problem : outcome.failure) reporter_.Report(problem);
  return false;
}

bool DiscBuild::CopyExtras() {
  for (const ExtraFile& extra : extras_) {
    const fs::path to = folder_->Path() / extra.relative;
    std::error_code code;
    fs::create_directories(to.parent_path(), code);
    if (!fs::copy_file(extra.from, to, code))
      return Fail({extra.from, "cannot copy onto the disc: " + code.message()});
    fs::last_write_time(to, fs::last_write_time(extra.from, code), code);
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
  const fs::path image(settings_.image);
  imageTemp_ = (image.parent_path() / ("." + image.filename().string() + ".qtmp")).string();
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
  verify.stub = &branded_;
  verify.label = summary_.label;
  verify.page = settings_.page;
  verify.medium = settings_.medium;
  verify.discBytes = summary_.footprint;
  return verify;
}

VerifyReport DiscBuild::VerifyFolder() const {
  VerifySettings verify = VerifyOf(settings_.disc);
  verify.disc = folder_->Path().string();
  return NothingWritten(VerifyDisc(verify, reporter_));
}

VerifyReport DiscBuild::VerifyImage() const {
  return NothingWritten(::VerifyImage(imageTemp_, VerifyOf(settings_.image), reporter_));
}

bool DiscBuild::Commit() {
  std::error_code code;
  if (fs::exists(settings_.disc, code)) fs::remove(settings_.disc, code);  // an empty folder, checked
  fs::rename(folder_->Path(), settings_.disc, code);
  if (code) return Fail({settings_.disc, "cannot put the disc in place: " + code.message()});
  folder_->Keep();
  if (!imageTemp_.empty()) {
    fs::rename(imageTemp_, settings_.image, code);
    if (code) return Fail({settings_.image, "cannot put the image in place: " + code.message()});
  }
  committed_ = true;
  return true;
}

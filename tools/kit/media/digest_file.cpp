// The disc's digest list, written from the payload and checked through the kit's reader
// host, which checks each entry against a list beside the archive.
#include "tools/kit/media/digest_file.h"

#include <cerrno>
#include <fstream>

#include "app/setup_contract.h"
#include "tools/kit/files.h"
#include "tools/kit/paths.h"
#include "tools/kit/digest_list.h"
#include "tools/kit/read/disc_image.h"
#include "tools/kit/read/entries.h"
#include "tools/kit/read/reader_host.h"
#include "tools/kit/sha256.h"

namespace fs = std::filesystem;

namespace {

// Keeps the first problem a check meets, and passes the progress on.
class CheckReporter : public Reporter {
 public:
  explicit CheckReporter(Reporter& progress) : progress_(progress) {}
  void Report(const Problem& problem) override {
    if (!first_) first_ = problem;
  }
  bool Progress(uint64_t done, uint64_t total, const std::string& item) override {
    stopped_ = stopped_ || !progress_.Progress(done, total, item);
    return !stopped_;
  }
  VolumeAnswer AskForVolume(const std::string&) override { return VolumeAnswer::kGiveUp; }
  const std::optional<Problem>& First() const { return first_; }
  bool Stopped() const { return stopped_; }

 private:
  Reporter& progress_;
  std::optional<Problem> first_;
  bool stopped_ = false;
};

}  // namespace

std::string DiscDigestListName() { return std::string(kSetupArchiveName) + kDigestListSuffix; }

std::optional<Problem> WriteDigestList(const std::vector<InputFile>& files, CodePage page,
                                       const fs::path& path, const std::string& shownPath) {
  std::string text;
  for (const InputFile& file : files) {
    Sha256Digest digest;
    if (!DigestOfFile(file.path, digest)) return Problem{file.path, "cannot be read for its SHA-256"};
    text += DigestLine(digest, ListedName(file.storedName.c_str(), page));
  }
  errno = 0;
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) return Problem{shownPath, WithReason("cannot write", errno)};
  return std::nullopt;
}

std::optional<Problem> CheckDiscDigests(const DiscArchivePlace& place, CodePage page, Reporter& progress,
                                        std::string& found) {
  CheckReporter reporter(progress);
  ReaderSettings settings;
  settings.askForVolumes = false;
  settings.codePage = page;
  settings.checkDigests = true;
  settings.pastTheEnd = Severity::kError;  // a disc holds its set and nothing after it
  // Inside an image the volumes and the list are read from the image itself, and named
  // as the reading commands name them; it outlives the reader, which reads through it.
  DiscImage image;
  if (!place.image.empty()) {
    if (!image.Open(place.image)) return Problem{place.shownImage, image.Problem()};
    image.ServeVolumes();
    settings.volumePrefix = place.shownImage + ":";
  }
  ReaderHost reader(place.shown, reporter, settings);
  if (reader.OpenArchive(ToCorePath(place.path)) != Ok) return Problem{place.shown, "cannot be opened"};
  if (!reader.ChecksDigests()) {
    // A list the reader set aside (one naming none of the entries) is, on a disc, a
    // changed disc: never a warning over which the disc passes.
    if (reporter.First()) return Problem{reporter.First()->subject, reporter.First()->text, Severity::kError};
    // Every disc qarc media makes has the list: one without it was changed after it was
    // made, and its files would pass on the 16-bit checksums alone.
    return Problem{place.shownImage, "no " + DiscDigestListName() +
                                         " beside install.q: every disc qarc media makes has this list of the "
                                         "files' SHA-256, so the disc was changed"};
  }
  for (int32_t index = 0; index < reader.entryCount && !reporter.First(); ++index) {
    reader.BeginEntry(reader.entries[index].name);
    if (reader.DecodeNext(platform::kFileError) != Ok) break;
  }
  if (reporter.Stopped()) return Problem{place.shown, "stopped", Severity::kStopped};
  if (reporter.First()) {
    Problem first = *reporter.First();
    // An entry's name alone would not say which disc it is on.
    const auto names = [&first](const std::string& place) {
      return !place.empty() && first.subject.compare(0, place.size(), place) == 0;
    };
    if (!names(place.shownImage) && !names(place.shown))
      first = {place.shown, first.subject + ": " + first.text, first.severity};
    first.severity = first.severity == Severity::kStopped ? first.severity : Severity::kError;
    return first;
  }
  found = std::to_string(reader.entryCount) + " files, each as " + DiscDigestListName() + " lists it";
  return std::nullopt;
}

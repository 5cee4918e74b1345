// The payload's order and checks, and the extra files with their names checked against
// what Windows can hold and against each other.
#include "tools/kit/media/disc_contents.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>

#include "app/setup_contract.h"
#include "tools/kit/files.h"
#include "tools/kit/media/digest_file.h"
#include "tools/kit/media/image_writer.h"
#include "tools/kit/paths.h"

namespace fs = std::filesystem;

namespace {

// The top-level name takes the name of a follower of install.q (INSTALL.002, ...), which
// setup.exe's reader would take for a volume of it.
bool IsFollowerName(const std::string& foldedTop) {
  return foldedTop.size() == 11 && foldedTop.compare(0, 8, "INSTALL.") == 0 &&
         std::isdigit(static_cast<unsigned char>(foldedTop[8])) &&
         std::isdigit(static_cast<unsigned char>(foldedTop[9])) &&
         std::isdigit(static_cast<unsigned char>(foldedTop[10]));
}

// The problem of an extra file's disc path with the files the disc holds besides (setup.exe,
// install.q and its volumes) and, when the disc goes into an image, with the Joliet names
// Windows reads; "" when there is none. Clashes among the extra files are the walker's.
std::string CheckExtraName(const std::string& relative, bool image) {
  const std::string top = relative.substr(0, relative.find('/'));
  for (const std::string& own : {std::string("setup.exe"), std::string(kSetupArchiveName), DiscDigestListName()})
    if (SameNameIgnoringCase(top, own))
      return top == own ? "takes the name of " + own + " on the disc"
                        : "differs only in case from " + own + " on the disc (Windows does not tell them apart)";
  if (IsFollowerName(FoldedAscii(top))) return "would take the name of a volume of install.q";
  return image ? CheckImageName(relative) : "";
}

}  // namespace

std::vector<InputFile> SetupOrder(const std::vector<InputFile>& files) {
  std::vector<InputFile> ordered;
  std::vector<bool> taken(files.size(), false);
  for (const char* name : kBootstrapNames)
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

bool CheckSetupFiles(const std::string& payload, const std::vector<InputFile>& files, Reporter& reporter) {
  bool present[4] = {};
  for (const InputFile& file : files)
    for (int i = 0; i < 4; ++i)
      present[i] = present[i] || SameNameIgnoringCase(file.storedName, kBootstrapNames[i]);
  bool usable = true;
  for (int i = kFirstInstallerName; i < 4; ++i)
    if (!present[i]) {
      reporter.Report({payload, std::string("no ") + kBootstrapNames[i] +
                                    " at the top of the payload: setup.exe takes it out of "
                                    "install.q and cannot go on without it"});
      usable = false;
    }
  if (usable && present[0] != present[1]) {
    const char* there = kBootstrapNames[present[0] ? 0 : 1];
    const char* missing = kBootstrapNames[present[0] ? 1 : 0];
    reporter.Report({payload, std::string(there) + " without " + missing +
                                  ": on the Windows NT family setup.exe installs both, or the "
                                  "system is left half set up",
                     Severity::kWarning});
  }
  return usable;
}

bool CollectExtras(const std::vector<std::string>& folders, CodePage page, bool image,
                   std::vector<ExtraFile>& extras, Reporter& reporter) {
  std::vector<InputFile> files;
  // The files are copied as they are, not archived: only an image limits their size (and
  // without one, the medium).
  const FileSizeLimit limit = image ? FileSizeLimit{kImageFileMax, "an ISO 9660 image holds (4 GB less one byte)"}
                                    : FileSizeLimit{UINT64_MAX, ""};
  bool ok = CollectFoldersContents(folders, page, limit, files, reporter);
  for (const InputFile& file : files) {
    std::string relative = NameForSystem(file.storedName.c_str(), page);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::string problem = CheckExtraName(relative, image);
    if (!problem.empty()) {
      reporter.Report({file.path, problem});
      ok = false;
      continue;
    }
    extras.push_back({file.path, relative, file.size, file.modified});
  }
  return ok;
}

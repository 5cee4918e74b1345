// The payload's order and checks, and the extra files with their names checked against
// what Windows can hold and against each other.
#include "tools/kit/media/disc_contents.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/setup_contract.h"
#include "tools/kit/files.h"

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

// The names taken on the disc, folded as Windows compares them: a folder's with a '/'
// after it. Each keeps the name as first given, for the problem of a clash.
class DiscNames {
 public:
  DiscNames()
      : taken_{{"SETUP.EXE", "setup.exe"}, {"INSTALL.Q", kSetupArchiveName},
               {"INSTALL.Q.SHA256", "install.q.sha256"}} {}

  // Claims the file at relative and each folder above it; empty, or the name on the disc
  // it clashes with (a folder may be claimed again under the same name).
  std::string Claim(const std::string& relative) {
    for (size_t slash = relative.find('/'); ; slash = relative.find('/', slash + 1)) {
      const bool isFolder = slash != std::string::npos;
      const std::string part = isFolder ? relative.substr(0, slash) : relative;
      const std::string key = FoldedAscii(part) + (isFolder ? "/" : "");
      const std::string other = FoldedAscii(part) + (isFolder ? "" : "/");
      const auto clash = taken_.find(key);
      if (taken_.count(other) != 0) return taken_[other];
      if (clash != taken_.end() && (!isFolder || clash->second != part)) return clash->second;
      taken_[key] = part;
      if (!isFolder) return "";
    }
  }

 private:
  std::map<std::string, std::string> taken_;
};

// The problem with one extra file, or empty when it may go onto the disc.
std::string CheckExtra(const fs::path& path, const std::string& relative, CodePage page, DiscNames& names) {
  std::error_code code;
  if (!fs::is_regular_file(path, code) || !std::ifstream(path, std::ios::binary)) return "cannot read";
  std::string windowsName = relative, stored;
  std::replace(windowsName.begin(), windowsName.end(), '/', '\\');
  if (!NameFromSystem(windowsName, page, stored) || !CheckStoredName(stored).empty())
    return "a name Windows cannot hold on the disc";
  if (IsFollowerName(FoldedAscii(relative.substr(0, relative.find('/')))))
    return "would take the name of a volume of install.q";
  const std::string clash = names.Claim(relative);
  if (!clash.empty())
    return "differs only in case from " + clash + " on the disc (Windows does not tell them apart)";
  return "";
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

bool CollectExtras(const std::vector<std::string>& folders, CodePage page, const std::string& optionName,
                   std::vector<ExtraFile>& extras, Reporter& reporter) {
  bool ok = true;
  DiscNames names;
  for (const std::string& folder : folders) {
    std::error_code code;
    const std::string notFolder = NotAFolder(folder);
    if (!notFolder.empty()) {
      reporter.Report({folder, notFolder + " (" + optionName + ")"});
      ok = false;
      continue;
    }
    std::vector<fs::path> found;
    for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
      if (!it->is_directory(code)) found.push_back(it->path());
    if (code) {
      reporter.Report({folder, "cannot read the folder: " + code.message()});
      ok = false;
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& path : found) {
      const std::string relative = path.lexically_relative(folder).generic_string();
      const std::string problem = CheckExtra(path, relative, page, names);
      if (!problem.empty()) {
        reporter.Report({path.string(), problem});
        ok = false;
        continue;
      }
      extras.push_back({path.string(), relative});
    }
  }
  return ok;
}

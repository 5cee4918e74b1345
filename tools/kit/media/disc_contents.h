// What goes onto a disc besides setup.exe, checked before anything is written: the
// payload as setup.exe needs it (the installer pair at its top, the two libraries
// together) in the order it takes its files out, and the extra files copied as they are,
// with names Windows can hold and that clash with nothing else on the disc.
#pragma once

#include <string>
#include <vector>

#include "tools/kit/codepage.h"
#include "tools/kit/create/inputs.h"
#include "tools/kit/report.h"

// The payload's files with the four that setup.exe takes out first, in the order it asks
// for them: it decodes every entry before the one it wants, once for each of them.
std::vector<InputFile> SetupOrder(const std::vector<InputFile>& files);

// What setup.exe needs of the payload: the installer and the uninstaller at its top, both
// libraries or neither. Each problem goes to reporter (a missing library is a warning);
// false when setup.exe could not work from it. payload names the folder in problems.
bool CheckSetupFiles(const std::string& payload, const std::vector<InputFile>& files, Reporter& reporter);

struct ExtraFile {
  std::string from;      // the file as found, the system's path
  std::string relative;  // its path on the disc, '/' between folders
  uint64_t size = 0;
  int64_t modified = 0;  // its own time, seconds since 1970 (UTC); on the disc: DiscFileTime's
};

// The extra files: every file below each of folders, with its path relative to that
// folder, walked by the payload's own rules (CollectFoldersContents: names, links, empty
// folders, FIFOs and clashes among them). Names that clash with what the disc holds
// besides and, for a disc that goes into an image, names its Joliet tree cannot hold are
// refused too, each reported; false when one was. For a disc that goes into an image, a
// file larger than the image holds is refused as well.
bool CollectExtras(const std::vector<std::string>& folders, CodePage page, bool image,
                   std::vector<ExtraFile>& extras, Reporter& reporter);

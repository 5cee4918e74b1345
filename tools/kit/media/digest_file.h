// The SHA-256 list that goes onto a disc beside install.q (install.q.sha256, in the form
// of tools/kit/digest_list.h), and its check when a disc is verified: every entry of
// install.q decoded once more and compared with the list, the way qarc t does it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/kit/codepage.h"
#include "tools/kit/create/inputs.h"
#include "tools/kit/report.h"

// The name of the list beside install.q.
std::string DiscDigestListName();

// Writes the list of files (the payload, in the archive's order) to path; shownPath names
// it in a problem. Each file is read anew: the list is checked against what the archive
// gives back before the disc is put in place, so a file that changed after it was packed
// fails that check.
std::optional<Problem> WriteDigestList(const std::vector<InputFile>& files, CodePage page,
                                       const std::filesystem::path& path, const std::string& shownPath);

// Where a disc's install.q is read from for the check of its list.
struct DiscArchivePlace {
  std::string path;        // a file, or the path inside image
  std::string image;       // the image it is read from, as the reader reads it; empty: a file
  std::string shown;       // install.q as problems name it: DISC/install.q, IMAGE:install.q
  std::string shownImage;  // the image as problems name it (the place the user gave)
};

// The list beside install.q, checked against every entry: nothing when every entry is
// listed and matches, or the first problem found, naming what the user gave (the list
// inside an image as IMAGE:install.q.sha256); a disc without the list fails, since every
// disc made has one. found says what was checked, for the checklist ("N files as
// listed"). progress hears the decoding, and its false answer stops the check.
std::optional<Problem> CheckDiscDigests(const DiscArchivePlace& place, CodePage page, Reporter& progress,
                                        std::string& found);

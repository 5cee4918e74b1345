// The check of a finished disc, done the way setup.exe will read it: the stub's resources,
// the four files the bootstrap takes out of install.q (one open of the archive for each,
// in its order), then every entry's checksum, and with the payload at hand the bytes,
// sizes and times of every file packed and of every extra file, each file on one side
// only named. An image is read back through its Joliet names (the ones Windows reads),
// which must agree with its Rock Ridge names and its label. Returns a checklist that says
// what was and was not compared, and the problems; prints nothing. A signed stub's
// signature is checked as well (signing.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kit/codepage.h"
#include "tools/kit/create/inputs.h"
#include "tools/kit/media/disc_contents.h"
#include "tools/kit/report.h"

struct Medium {
  std::string name;    // "cd650", "cd700", "dvd" or the size as given
  uint64_t bytes = 0;  // what it holds
};

// The medium named "cd650", "cd700" or "dvd" (any case); false for any other name.
bool KnownMedium(const std::string& name, Medium& medium);

// The room the files of folder take on a disc, as an image of it takes it, counted from
// above so that it is never less: each file in whole 2048-byte sectors, each folder's
// records in both name trees (Rock Ridge fields and their continuations included), the
// path tables, the descriptors, the system area and the writer's closing padding. The
// medium check counts this for both forms, before any image is written.
uint64_t DiscFootprint(const std::string& folder);

struct VerifySettings {
  std::string disc;       // the folder holding the disc's files
  std::string shownName;  // the disc as problems name it (the folder or the image)
  // The image disc was taken out of, as it is read (it may be a temporary name of the
  // build's); empty for a folder. Files of an image are named IMAGE:PATH in problems.
  std::string imagePath;
  const std::vector<InputFile>* payload = nullptr;  // null: nothing to compare with
  // The disc's files besides setup.exe and install.q's volumes; null: not known, they are
  // then counted but not compared.
  const std::vector<ExtraFile>* extras = nullptr;
  std::string label;  // an image's label as it was given; empty: not known
  const std::vector<uint8_t>* stub = nullptr;  // the setup.exe the disc must hold; null: not known
  // When the branded setup.exe is not known: the unbranded stub's file (--stub, or the
  // one qarc finds by itself), to tell a disc that holds it as it is; empty: none.
  std::string plainStub;
  CodePage page = CodePage::k1252;
  Medium medium;
  uint64_t discBytes = 0;  // the room the disc takes (the image's size, or the estimate)
};

// One line of the checklist: what was checked ("setup.exe", "signature", "install.q",
// "files", "extra files", "setup reads", "image", "medium", "digests") and what was found.
struct ChecklistLine {
  std::string what;
  std::string found;
};

struct VerifyReport {
  // The disc reads back as setup.exe will read it; the checklist then says what was
  // checked. A warning may come with it (only one of the two libraries on the disc).
  bool verified = false;
  // What a verified disc holds that its maker may not have meant, for the verdict's line
  // ("setup.exe is the unbranded stub ..."); empty: nothing.
  std::string caveat;
  std::vector<ChecklistLine> checklist;
  // Why the disc does not read back (one problem), or the warning.
  std::vector<Problem> problems;
};

// The decoding's progress goes to reporter, whose false answer stops the check (a
// problem of severity kStopped); the problems found are the report's, not reported.
VerifyReport VerifyDisc(const VerifySettings& settings, Reporter& reporter);

// The same for an image: its files are taken out into a temporary folder first (which
// goes on every path; the reporter's false answer stops the unpacking too), and install.q
// is read for its digest list from the image itself. settings.disc, settings.imagePath and
// settings.discBytes are the image's own.
VerifyReport VerifyImage(const std::string& imagePath, VerifySettings settings, Reporter& reporter);

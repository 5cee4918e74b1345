// The check of a finished disc, done the way setup.exe will read it: the stub's resources,
// the four files the bootstrap takes out of install.q (one open of the archive for each,
// in its order), then every entry's checksum, and with the payload at hand the bytes and
// times of what was packed. Prints a short checklist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kit/codepage.h"
#include "tools/kit/files.h"
#include "tools/kit/create/inputs.h"

// The names setup.exe takes out of install.q, in the order it asks for them: the two
// libraries (Windows NT family only), the installer, the uninstaller.
inline constexpr const char* kSetupNames[4] = {"mfc30.dll", "msvcrt20.dll", "install.exe",
                                               "qxuninst.exe"};
inline constexpr int kFirstRequiredName = 2;  // install.exe and qxuninst.exe must be there

struct Medium {
  std::string name;    // "cd650", "cd700", "dvd" or the size as given
  uint64_t bytes = 0;  // what it holds
};

// "cd650", "cd700", "dvd", or a size in bytes with an optional k, M or G suffix.
bool ParseMedium(const std::string& text, Medium& medium);

// The room the files of folder take on a disc: each file in whole 2048-byte sectors, each
// folder a sector in each of the two name sets, and 256 kB for the volume descriptors,
// path tables and the rest of the file system's own structures.
uint64_t DiscFootprint(const std::string& folder);

struct VerifySettings {
  std::string disc;       // the folder holding the disc's files
  std::string shownName;  // the disc as messages name it (the folder or the image)
  const std::vector<InputFile>* payload = nullptr;  // null: nothing to compare with
  CodePage page = CodePage::k1252;
  Medium medium;
  uint64_t discBytes = 0;  // the room the disc takes (the image's size, or the estimate)
  bool quiet = false;
};

// kExitOk (or kExitWarning when only a library is missing) when the disc reads back as it
// should; kExitFatal, with the problem on standard error, otherwise.
int VerifyDisc(const VerifySettings& settings);

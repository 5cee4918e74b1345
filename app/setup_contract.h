// What setup.exe and the tools that build its discs must agree on: the resources a copy
// of setup.exe is branded through, the files it takes out of install.q in its order, and
// the room its start screen has for text. setup.exe includes it as well as the builder,
// so that a change on one side is a change on both. Header only, no Windows headers: the
// host tools include it too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/resources.h"

// The resources, by the numbers the resource script gives them (resources.h, which the
// resource compiler reads, holds them as macros).
inline constexpr uint16_t kTextStringId = IDS_PLEASE_WAIT;   // the start screen's text
inline constexpr uint16_t kProductLogoId = IDB_PRODUCT_LOGO;
inline constexpr uint16_t kMakerLogoId = IDB_MAKER_LOGO;
inline constexpr uint16_t kIconGroupId = IDR_MAINFRAME;      // the program file's icon

// The logos' sizes in pixels, in 16 colours. The start screen leaves the maker's logo's
// last column and row (white) out.
inline constexpr int kProductLogoWidth = 150, kProductLogoHeight = 49;
inline constexpr int kMakerLogoWidth = 73, kMakerLogoHeight = 85;

// The start screen loads its text into a buffer of kTextBufferBytes: a longer string is
// cut, so at most kMaxTextBytes bytes of the code page are drawn, and the NUL takes the
// last byte.
inline constexpr size_t kMaxTextBytes = 255;
inline constexpr size_t kTextBufferBytes = kMaxTextBytes + 1;

// The archive setup.exe opens in the folder it starts from.
inline constexpr char kSetupArchiveName[] = "install.q";

// The files setup.exe takes out of the archive, each with an open of its own, in this
// order: the two run-time libraries (on the Windows NT family only, into the system
// folder), then the installer and the uninstaller (into the Windows folder).
inline constexpr const char* kBootstrapNames[4] = {"mfc30.dll", "msvcrt20.dll", "install.exe",
                                                   "qxuninst.exe"};
inline constexpr int kFirstInstallerName = 2;  // install.exe and qxuninst.exe: always taken

// The command line of qarc media read into the kit's disc settings: sizes, medium, code
// page, label, the stub (by default PREFIX/share/qsetup/setup.exe, else setup.exe beside
// qarc), branding and signing.
// A wrong command line is answered here, with qarc's usage error.
#pragma once

#include "tools/kit/media/disc_build.h"
#include "tools/qarc/commands.h"
#include "tools/qarc/options.h"

struct MediaSettings {
  DiscSettings disc;
  bool quiet = false, showProgress = false;
  std::string labelGiven;  // --label as given, before its letters were put in upper case
};

// kExitOk, or the usage error's code once it has been shown.
int ParseMediaOptions(const Command* self, const ParsedOptions& options, MediaSettings& out);

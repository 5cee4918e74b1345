// The list of entry digests that may stand beside an archive's first volume (NAME.sha256,
// which qarc media writes and the reading commands check every entry against). Writing a
// new archive under NAME leaves a list made for an older one where it was: it is the
// user's file and stays, but it describes other entries.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/kit/codepage.h"
#include "tools/kit/create/inputs.h"
#include "tools/kit/report.h"

// A warning about the list beside archive (the first volume, as the user gave it) when it
// does not list exactly the files just stored under their names with their digests;
// nothing when there is no such file, or the list matches.
std::optional<Problem> ListBesideDescribesOther(const std::string& archive, const std::vector<InputFile>& files,
                                                CodePage page);

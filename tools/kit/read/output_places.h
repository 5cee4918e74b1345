// The places an extraction will write, checked before the first entry is decoded: no
// entry's file, and no NAME.damaged copy, may land on a volume the run reads, the digest
// list it checks against (or on the disc image the volumes are in), whatever the spelling, link or overwrite answer that
// would lead there; and the destination must be a folder where it exists.
#pragma once

#include <optional>
#include <string>

#include "tools/kit/path_clash.h"
#include "tools/kit/read/archive_input.h"
#include "tools/kit/read/entries.h"
#include "tools/kit/read/extract.h"
#include "tools/kit/report.h"

// Every file the reading run of input reads: each volume of each archive it holds, found
// beside it or in volumeDir, and the digest list beside its first volume; or the disc
// image they are in.
InputPaths InputsOf(const ArchiveInput& input, const std::string& volumeDir);

// The first problem with the places the chosen entries of reader would be written to as
// settings say: the destination is not a folder, or an entry's file (its .damaged copy
// with settings.keepDamaged) is an input. Nothing when every place is free of inputs.
std::optional<Problem> CheckOutputPlaces(const ReaderHost& reader, const ChosenEntries& entries,
                                         const ExtractSettings& settings, const InputPaths& inputs);

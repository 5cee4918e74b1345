// The disc as an ISO 9660 image, written through libarchive, and an image taken apart
// again into a folder for the disc's check. (Archives inside images are read in place by
// the read side; this is the writing half and the check's copy.)
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/kit/report.h"

// A valid volume label: 1 to 32 of A-Z, 0-9 and '_' (lower-case letters are taken as
// upper case). label receives the form written.
bool ParseVolumeLabel(const std::string& text, std::string& label);

// The label an image of the folder disc gets when none is given: its name in upper case,
// every character outside A-Z and 0-9 as '_', at most 32 of them ("INSTALL" for none).
std::string DefaultVolumeLabel(const std::string& disc);

// Writes the files of folder (paths relative to it, '/' between folders) into a new image
// at imagePath with Joliet names and the given label. Nothing, or what failed: about the
// image, or about the file that could not be added (libarchive's own words where it
// gives them).
std::optional<Problem> WriteDiscImage(const std::string& folder, const std::vector<std::string>& files,
                                      const std::string& label, const std::string& imagePath);

// Takes every file out of the image at imagePath into folder (which exists), keeping the
// relative paths; an entry that would land outside folder is refused. Nothing, or what
// failed.
std::optional<Problem> ExtractDiscImage(const std::string& imagePath, const std::string& folder);

// Making installation media (qarc media, host builds with libarchive and libpng only):
// the disc folder written as an image, and an image taken apart again for its check.
// Reading archives inside images is the kit's (tools/kit/read/disc_image.h).
#pragma once

#include <string>
#include <vector>

// A valid volume label: 1 to 32 of A-Z, 0-9 and '_' (lower-case letters are taken as
// upper case). label receives the form written.
bool ParseVolumeLabel(const std::string& text, std::string& label);

// Writes the files of folder (paths relative to it, '/' between folders) into a new image
// at imagePath with Joliet names and the given label. "" or what failed.
std::string WriteDiscImage(const std::string& folder, const std::vector<std::string>& files,
                           const std::string& label, const std::string& imagePath);

// Takes every file out of the image at imagePath into folder (which exists), keeping the
// relative paths; an entry that would land outside folder is refused. "" or what failed.
std::string ExtractDiscImage(const std::string& imagePath, const std::string& folder);

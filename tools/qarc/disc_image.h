// The disc as an ISO 9660 image with Joliet names, written and read through libarchive,
// kept apart from the rest of qarc so that the listing and extraction of images can share
// it.
#pragma once

#include <string>
#include <vector>

// A valid volume label: 1 to 32 of A-Z, 0-9 and '_' (lower-case letters are taken as
// upper case). label receives the form written.
bool ParseVolumeLabel(const std::string& text, std::string& label);

// Writes the files of folder (paths relative to it, '/' between folders) into a new image
// at imagePath with the given label. "" or what failed.
std::string WriteDiscImage(const std::string& folder, const std::vector<std::string>& files,
                           const std::string& label, const std::string& imagePath);

// True when path starts like an ISO 9660 image (the volume descriptor at 32 KB).
bool LooksLikeDiscImage(const std::string& path);

// Takes every file out of the image at imagePath into folder (which exists), keeping the
// relative paths; an entry that would land outside folder is refused. "" or what failed.
std::string ExtractDiscImage(const std::string& imagePath, const std::string& folder);

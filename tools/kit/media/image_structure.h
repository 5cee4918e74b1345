// The structures of an ISO 9660 image that a reader may use instead of the names the
// check reads through the library: the path tables (L and M, which Windows and DOS use to
// find folders), both byte orders of every both-endian number, the system-use entries of
// the Rock Ridge names, and the dates of the descriptors and directory records. The
// library reads one half of each number and walks the tree, so an image wrong in the rest
// reads back sound there and fails in another reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Reads size bytes at offset of the image into out; false when they are not all there.
using ImageReadFunction = std::function<bool(uint64_t offset, size_t size, uint8_t* out)>;

// "" when the primary and Joliet descriptors, both directory trees and the four path
// tables of the image of imageBytes bytes agree with each other and with themselves,
// else the first fault: what is wrong, and in which tree or table. Bounded: every
// structure read must lie inside the image, each folder is read once, and a continuation
// of system-use entries is followed a few times at most.
std::string CheckImageStructure(uint64_t imageBytes, const ImageReadFunction& read);

// The same for the image file at path.
std::string CheckImageFileStructure(const std::string& path);

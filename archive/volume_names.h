// The naming of the volume chain, in this one place for everyone who names volumes: the
// stream that reads them, the writer that cuts and writes them, and the command-line tool
// that looks for them. Also the two path functions the rule is made of; the reader shows
// file-name parts in its notices.
#pragma once

#include <cstddef>
#include <cstdint>

// Everything after the last '\' or ':' that comes before the first space.
const char* FileNamePart(const char* path);
// After the first '.' of the file-name part, or the end of the text.
const char* ExtensionPart(const char* path);

// The name of volume number (2 and up) that follows the volume named path: path up to its
// extension, then the number with at least three digits ("%.3d"), after a '.' of its own
// when path has no extension. So install.q, install.002, install.003; archive, archive.002;
// install.999, install.1000. The chain is named step by step, each follower from the one
// before it: a first volume named "archive." is followed by archive..002 and then
// archive.003.
// Written to out (room bytes, the NUL included), which may be path itself. False, with out
// unchanged, when the name would not fit.
bool FollowerName(const char* path, int32_t number, char* out, size_t room);

// The inverse of the rule: the number (2 and up) of the follower that name names in the
// chain that begins with the volume named first, or 0 when name is none of its followers
// (first itself included). Both are file names, or paths in the same form; names of 512
// bytes or more are never followers here.
int32_t FollowerNumber(const char* first, const char* name);

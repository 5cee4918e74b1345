// The two path functions of the volume chain: where the file-name part of a path begins,
// and where its extension begins, which the next volume's number replaces. The stream
// names its volumes with them, the writer names the volumes it writes the same way, and
// the reader shows file-name parts in its notices.
#pragma once

// Everything after the last '\' or ':' that comes before the first space.
const char* FileNamePart(const char* path);
// After the first '.' of the file-name part, or the end of the text.
const char* ExtensionPart(const char* path);

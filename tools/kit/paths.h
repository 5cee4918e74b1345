// Paths between the user, the core and the file system: the core takes Windows-form
// paths ('\' between components), while users on POSIX systems write '/'.
#pragma once

#include <string>

#include "tools/kit/codepage.h"

// The user's path in the core's form: every '/' becomes '\'.
std::string ToCorePath(std::string path);
// A core path for messages and the file system: on POSIX systems '\' becomes '/'.
std::string ForDisplay(std::string path);

// text for a terminal: control characters (C0, DEL, and on POSIX systems the C1 range in
// UTF-8) written as \xHH or \u00HH, so that a stored name can neither move the cursor
// nor start an escape sequence. Everything else, '\' included, stays as it is.
std::string ForTerminal(const std::string& text);

// The path at which an entry is extracted: below destDir (the user's form; empty for the
// current directory), the stored name with its folders, or with flat only the part after
// its last separator, converted to the system's names. False for a name that would not
// stay below destDir (a ".." component, a leading separator, a drive or ':'), an empty
// name, or one too long: the checks of the core's own output paths.
bool EntryOutputPath(const std::string& destDir, const char* storedName, bool flat,
                     CodePage page, std::string& path);

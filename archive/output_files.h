// The files an extraction writes: the output path formed from the destination directory
// and the entry's stored name, the directories on it, the file created or truncated for
// the entry decoder to write into, and its stamping, closing or removal afterwards.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// An output path holds at most 511 bytes of text and the NUL.
inline constexpr int kOutputPathSize = 512;

// Forms destDir + '\' + the name part of storedName in path (kOutputPathSize bytes).
// The name part is storedName itself when useStoredPaths is set (one leading '\' dropped
// when destDir is not empty), else its FileNamePart. An empty destDir gives the name part
// alone, relative to the current directory.
// Returns false, leaving path empty, when the result would not stay inside destDir (a
// ".." component, a leading separator, a drive or stream ':'), would not fit, or a text
// is missing; on Win32 also when a component is a name Windows reserves (below). The
// caller then treats the entry like a file that cannot be created.
bool OutputPath(const char* destDir, const char* storedName, int32_t useStoredPaths,
                char* path);

// True for a path component that Windows does not take as an ordinary file name: the
// devices CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9 in any case, also with an extension
// ("con.txt") or blanks before it, which open the device wherever the path points; and
// names that end in '.' or ' ', which Windows trims, so that the file made is another
// one. The component is [begin, end).
bool IsReservedWindowsName(const char* begin, const char* end);

// Creates every missing directory on path, then creates the file (or truncates it).
// Returns the handle, or kFileError after showing the user a message box.
platform::FileHandle CreateOutputFile(const char* path);
// Stamps all three file times with the entry's MS-DOS date and time, taken as UTC, and
// closes the file. Failures are not noticed.
void FinishOutputFile(platform::FileHandle file, uint16_t dosDate, uint16_t dosTime);
void RemoveOutputFile(const char* path);

// Writes the directory part of path into destination (at least as large as path) and
// returns destination: "C:\dir\f" -> "C:\dir", "C:\f" -> "C:\", "C:f" -> "C:",
// "dir\f" -> "dir", "\f" and "f" -> "". The first character is never looked at.
char* DirectoryPart(char* destination, const char* path);
// 1 when the directory exists afterwards: created now, or refused with access denied
// while the path is a directory. An existing directory reported as such gives 0.
int32_t MakeDirectory(const char* path);
// Creates each directory of path in turn, shortest first, then tries the whole path once
// more and returns that result. path is changed during the call and restored.
int32_t MakeDirectoryPath(char* path);

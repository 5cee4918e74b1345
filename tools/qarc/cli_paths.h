// Paths between the user and the core: the core takes Windows-form paths ('\' between
// components), while users on POSIX systems write '/'.
#pragma once

#include <string>

// The user's path in the core's form: every '/' becomes '\'.
std::string ToCorePath(std::string path);
// A core path for messages: on POSIX systems '\' becomes '/' again.
std::string ForDisplay(std::string path);
// True when two stored names are equal without regard to ASCII case, the way the reader
// matches names; '/' in the user's name stands for '\'.
bool SameEntryName(const std::string& userName, const char* storedName);

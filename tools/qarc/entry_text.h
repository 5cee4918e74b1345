// How qarc shows an entry's fields: the packed MS-DOS date and time as text, and texts
// of the archive as JSON strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// "YYYY-MM-DD hh:mm:ss", the fields as packed, without any check of the calendar.
std::string DosDateTimeText(uint16_t dosDate, uint16_t dosTime);
// A JSON string literal (quotes included) for length bytes of archive text. The texts
// are ANSI; bytes from 0x80 up are read as Latin-1, which keeps the output valid UTF-8.
std::string JsonString(const char* text, size_t length);

// How qarc shows an entry's fields: the packed MS-DOS date and time as text, and UTF-8
// texts as JSON string literals.
#pragma once

#include <cstdint>
#include <string>

// "YYYY-MM-DD hh:mm:ss", the fields as packed, without any check of the calendar.
std::string DosDateTimeText(uint16_t dosDate, uint16_t dosTime);
// A JSON string literal (quotes included) for UTF-8 text: quotes, backslashes and
// control characters escaped, everything else as it is.
std::string JsonString(const std::string& utf8);

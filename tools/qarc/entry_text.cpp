// Entry fields as text for the listing: the packed date and time fields, and JSON string
// literals for names and comments.
#include "tools/qarc/entry_text.h"

#include <cstdio>

std::string DosDateTimeText(uint16_t dosDate, uint16_t dosTime) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (dosDate >> 9),
                (dosDate >> 5) & 15u, dosDate & 31u, dosTime >> 11, (dosTime >> 5) & 63u,
                (dosTime & 31u) * 2);
  return text;
}

std::string JsonString(const char* text, size_t length) {
  std::string out = "\"";
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out + "\"";
}

// Entry fields as text for the listing: the packed date and time fields, and JSON string
// literals for names and comments (already converted to UTF-8 from their code page).
#include "tools/kit/entry_text.h"

#include <cstdio>

std::string DosDateTimeText(uint16_t dosDate, uint16_t dosTime) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (dosDate >> 9),
                (dosDate >> 5) & 15u, dosDate & 31u, dosTime >> 11, (dosTime >> 5) & 63u,
                (dosTime & 31u) * 2);
  return text;
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

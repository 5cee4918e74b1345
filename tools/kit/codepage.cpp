// Code page tables (the upper 128 bytes; the lower half is ASCII in all three) and the
// UTF-8 conversions over them.
#include "tools/kit/codepage.h"

#include <cstdint>

namespace {

// Windows-1252: Latin-1 with printable characters in 0x80..0x9F. 0x81, 0x8D, 0x8F, 0x90
// and 0x9D are undefined and keep their own number.
constexpr uint16_t k1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

// The original PC character set: accented letters, box drawing, Greek and mathematics.
constexpr uint16_t k437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The multilingual PC set: 437 with the Greek, mathematics and some box drawing given up
// for the rest of Latin-1, so that it holds every character of 0xA0..0xFF.
constexpr uint16_t k850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

const uint16_t* Table(CodePage page) {
  switch (page) {
    case CodePage::k437: return k437;
    case CodePage::k850: return k850;
    default: return k1252;
  }
}

void AppendUtf8(uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {  // the tables hold nothing above U+FFFF
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The next code point of utf8 from i on (i advanced past it), or false for a malformed,
// overlong or surrogate sequence.
bool NextCodePoint(const std::string& utf8, size_t& i, uint32_t& c) {
  const auto lead = static_cast<unsigned char>(utf8[i++]);
  int more = 0;
  uint32_t least = 0;
  if (lead < 0x80) {
    c = lead;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    c = lead & 0x1F, more = 1, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    c = lead & 0x0F, more = 2, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    c = lead & 0x07, more = 3, least = 0x10000;
  } else {
    return false;
  }
  for (; more > 0; --more, ++i) {
    if (i >= utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) return false;
    c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
  }
  return c >= least && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

bool ByteFor(uint32_t c, CodePage page, char& byte) {
  if (c < 0x80) {
    byte = static_cast<char>(c);
    return true;
  }
  const uint16_t* table = Table(page);
  for (int i = 0; i < 128; ++i) {
    if (table[i] == c) {
      byte = static_cast<char>(0x80 + i);
      return true;
    }
  }
  return false;
}

// The simple upper case of c for the letters the three pages hold; c itself for others.
uint32_t UpperCodePoint(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;  // Latin-1 letters
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;  // Greek small letters
  switch (c) {
    case 0xFF: return 0x178;   // y with diaeresis
    case 0x131: return 'I';    // dotless i
    case 0x153: return 0x152;  // oe
    case 0x161: return 0x160;  // s with caron
    case 0x17E: return 0x17D;  // z with caron
    default: return c;
  }
}

uint32_t CodePointOf(unsigned char byte, CodePage page) {
  return byte < 0x80 ? byte : Table(page)[byte - 0x80];
}

}  // namespace

namespace {

// One table per page, made at first use: names are compared a byte at a time, often.
struct FoldTable {
  char upper[256];
  explicit FoldTable(CodePage page) {
    for (int i = 0; i < 256; ++i) {
      const char c = static_cast<char>(i);
      char byte = c;
      upper[i] = ByteFor(UpperCodePoint(CodePointOf(static_cast<unsigned char>(i), page)), page, byte)
                     ? byte
                     : c;
    }
  }
};

}  // namespace

char UpperInPage(char c, CodePage page) {
  static const FoldTable k1252Fold(CodePage::k1252), k437Fold(CodePage::k437),
      k850Fold(CodePage::k850);
  const FoldTable& table = page == CodePage::k437   ? k437Fold
                           : page == CodePage::k850 ? k850Fold
                                                    : k1252Fold;
  return table.upper[static_cast<unsigned char>(c)];
}

bool ParseCodePage(const std::string& text, CodePage& page) {
  std::string number = text;
  if (number.size() > 2 && (number[0] == 'c' || number[0] == 'C') &&
      (number[1] == 'p' || number[1] == 'P'))
    number.erase(0, 2);
  if (number == "1252") page = CodePage::k1252;
  else if (number == "437") page = CodePage::k437;
  else if (number == "850") page = CodePage::k850;
  else return false;
  return true;
}

std::string ToUtf8(const char* text, size_t length, CodePage page) {
  const uint16_t* table = Table(page);
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    AppendUtf8(byte < 0x80 ? byte : table[byte - 0x80], out);
  }
  return out;
}

std::string ToUtf8(const std::string& text, CodePage page) {
  return ToUtf8(text.data(), text.size(), page);
}

bool FromUtf8(const std::string& utf8, CodePage page, std::string& out) {
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    uint32_t c = 0;
    char byte = 0;
    if (!NextCodePoint(utf8, i, c) || !ByteFor(c, page, byte)) return false;
    out += byte;
  }
  return true;
}

#ifdef _WIN32
bool TextFromSystem(const std::string& systemText, CodePage, std::string& stored) {
  stored = systemText;
  return true;
}
std::string NameForSystem(const char* storedName, CodePage) { return storedName; }
bool NameFromSystem(const std::string& systemName, CodePage, std::string& storedName) {
  storedName = systemName;
  return true;
}
#else
std::string NameForSystem(const char* storedName, CodePage page) {
  return ToUtf8(storedName, std::char_traits<char>::length(storedName), page);
}
bool NameFromSystem(const std::string& systemName, CodePage page, std::string& storedName) {
  return FromUtf8(systemName, page, storedName);
}
bool TextFromSystem(const std::string& systemText, CodePage page, std::string& stored) {
  return FromUtf8(systemText, page, stored);
}
#endif

std::string UpperInPage(std::string text, CodePage page) {
  for (char& c : text) c = UpperInPage(c, page);
  return text;
}

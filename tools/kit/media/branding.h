// The publisher's face on setup.exe's start screen: logos read from BMP or PNG files and
// turned into the 4-bit bitmaps with the standard 16-colour palette that the start screen
// draws, the start screen's text, and the program's icon, written into a copy of the
// stub's resources. The stub itself is never changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/setup_contract.h"
#include "tools/kit/codepage.h"
#include "tools/kit/report.h"

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, top row first; transparency on white
};

// Reads a BMP (uncompressed, 4, 8, 24 or 32 bits) or PNG file; "" or why it cannot.
std::string LoadImageFile(const std::string& path, RgbImage& image);
// The same for the file's bytes, told apart by their first bytes.
std::string LoadImageBytes(const std::vector<uint8_t>& bytes, RgbImage& image);

// The resource form of a bitmap (header, palette, rows bottom-up): 4 bits a pixel with
// the standard 16-colour palette, each pixel the nearest of its colours.
std::vector<uint8_t> ToSixteenColourBitmap(const RgbImage& image);

// Width and height of a bitmap resource with its bits per pixel; false when malformed.
bool BitmapShape(const std::vector<uint8_t>& dib, int& width, int& height, int& bits);

// About how many pixels the text takes in the start screen's font at 96 DPI, and how
// many it has: from x = 70 to the right edge of the 174-pixel client area.
int EstimatedTextWidth(const std::string& text);
inline constexpr int kTextRoom = 174 - 70;

// "" when text (in page) can be the start screen's text, else why not: the screen draws
// it as one line with TextOutA, which shows a line break, a tab or another control
// character as a box or not at all.
std::string CheckScreenText(const std::string& pageText, CodePage page);

// UTF-16 of text in page (for the string table).
std::u16string ToUtf16(const std::string& pageText, CodePage page);

struct Branding {
  std::string productLogo, makerLogo, icon;  // paths; empty: keep the stub's
  bool hasText = false;
  std::string text;  // in the code page
  CodePage page = CodePage::k1252;
};

// The stub with the branding applied into out, or the stub itself when there is none;
// nothing, or why not (about the picture or icon file concerned, or about the stub).
std::optional<Problem> BrandStub(const std::vector<uint8_t>& stub, const Branding& branding,
                                 std::vector<uint8_t>& out);

// "" when bytes is a stub setup.exe can be made from (a 32-bit windowed i386 program with
// the two logos of their sizes in 16 colours, string 1 and the icon group), else what is
// wrong. summary receives a one-line description of the resources.
std::string CheckStub(const std::vector<uint8_t>& bytes, std::string& summary);

// Branding a copy of the stub: pictures read and brought to 16 colours, the text and the
// icon put into its resources, and the check that a program file can serve as the stub.
#include "tools/kit/media/branding.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "tools/kit/files.h"
#include "tools/pe/pe_resources.h"

namespace {

// A logo of the start screen is 150 x 49 or 73 x 85 pixels (some kB in any form) and an
// icon file with every size up to 256 x 256 uncompressed about 0.5 MB; 16 MB takes any
// such file with all its extra chunks, and refuses a wrong one before it fills memory.
constexpr uint64_t kMaxBrandingFileBytes = 16u << 20;

// The standard 16-colour palette in its usual order, as red, green, blue.
constexpr uint8_t kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// The largest picture read: far beyond the logos' sizes, small enough that a damaged or
// hostile header cannot make the rows take more than 64 MB (4096 x 4096 x 4 bytes).
constexpr png_uint_32 kMaxPictureSide = 4096;

// libpng reports a failure by a jump back to the function that set it up; the text of
// its error is kept here for the problem.
struct PngErrors {
  char text[200] = "";
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->text, sizeof errors->text, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The read of one file through libpng's own transforms, so that every bit depth, colour
// type and interlacing of the format comes out as 8-bit red, green, blue and alpha:
// palettes and grey below 8 bits expanded, a tRNS chunk made alpha, 16 bits cut to their
// high byte, grey copied into the three channels, opaque pictures given an alpha of 255,
// and the interlaced passes put together by libpng itself.
class PngFile {
 public:
  PngFile() = default;
  ~PngFile() {
    if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, nullptr);
  }
  PngFile(const PngFile&) = delete;
  PngFile& operator=(const PngFile&) = delete;

  // The header of the file's bytes read and the transforms set; "" or why not. width
  // and height are then set. bytes must outlive the read.
  std::string Begin(const std::vector<uint8_t>& bytes);
  // The rows, 4 bytes a pixel, into rgba (width * height * 4 bytes); "" or why not.
  std::string Read(std::vector<uint8_t>& rgba);
  png_uint_32 width = 0, height = 0;

 private:
  static void ReadBytes(png_structp png, png_bytep out, size_t count);

  const std::vector<uint8_t>* bytes_ = nullptr;
  size_t at_ = 0;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  PngErrors errors_;
};

void PngFile::ReadBytes(png_structp png, png_bytep out, size_t count) {
  auto* self = static_cast<PngFile*>(png_get_io_ptr(png));
  if (self->bytes_->size() - self->at_ < count) png_error(png, "the file is cut short");
  std::memcpy(out, self->bytes_->data() + self->at_, count);
  self->at_ += count;
}

std::string PngFile::Begin(const std::vector<uint8_t>& bytes) {
  bytes_ = &bytes;
  png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors_, OnPngError, OnPngWarning);
  if (png_ == nullptr) return "out of memory";
  info_ = png_create_info_struct(png_);
  if (info_ == nullptr) return "out of memory";
  if (setjmp(png_jmpbuf(png_))) return std::string("not a readable PNG file: ") + errors_.text;
  png_set_user_limits(png_, kMaxPictureSide, kMaxPictureSide);
  png_set_chunk_malloc_max(png_, 8u << 20);  // text and profile chunks have no use here
  png_set_read_fn(png_, this, ReadBytes);
  png_read_info(png_, info_);
  png_set_expand(png_);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_strip_16(png_);
  png_set_gray_to_rgb(png_);
  png_set_add_alpha(png_, 0xFF, PNG_FILLER_AFTER);  // a no-op where alpha is there already
  png_set_interlace_handling(png_);
  png_read_update_info(png_, info_);
  width = png_get_image_width(png_, info_);
  height = png_get_image_height(png_, info_);
  if (png_get_rowbytes(png_, info_) != size_t{width} * 4) return "the PNG picture cannot be converted";
  return "";
}

std::string PngFile::Read(std::vector<uint8_t>& rgba) {
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = &rgba[size_t{y} * width * 4];
  if (setjmp(png_jmpbuf(png_))) return std::string("cannot read the PNG picture: ") + errors_.text;
  png_read_image(png_, rows.data());
  png_read_end(png_, nullptr);
  return "";
}

std::string LoadPng(const std::vector<uint8_t>& bytes, RgbImage& image) {
  PngFile png;
  std::string problem = png.Begin(bytes);
  if (!problem.empty()) return problem;
  std::vector<uint8_t> rgba(size_t{png.width} * png.height * 4);
  problem = png.Read(rgba);
  if (!problem.empty()) return problem;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb.resize(size_t{png.width} * png.height * 3);
  // Transparent parts are laid onto white, the start screen's background.
  for (size_t i = 0, pixels = size_t{png.width} * png.height; i < pixels; ++i) {
    const unsigned alpha = rgba[4 * i + 3];
    for (int c = 0; c < 3; ++c)
      image.rgb[3 * i + c] = static_cast<uint8_t>((rgba[4 * i + c] * alpha + 255 * (255 - alpha) + 127) / 255);
  }
  return "";
}

// Uncompressed BMP: 24 and 32 bits a pixel (blue, green, red), or 4 and 8 bits through
// the file's palette; rows bottom-up (or top-down with a negative height), 4-byte padded.
std::string LoadBmp(const std::vector<uint8_t>& b, RgbImage& image) {
  if (b.size() < 54) return "the BMP file is cut short";
  const uint32_t pixelsAt = Get32(b, 10), headerSize = Get32(b, 14);
  if (headerSize < 40 || 14 + size_t{headerSize} > b.size()) return "the BMP header is not one this reads";
  const int32_t width = static_cast<int32_t>(Get32(b, 18));
  const int32_t rawHeight = static_cast<int32_t>(Get32(b, 22));
  const uint16_t bits = Get16(b, 28);
  const uint32_t compression = Get32(b, 30);
  uint32_t colours = Get32(b, 46);
  if (compression != 0 && !(compression == 3 && bits == 32))
    return "compressed BMP files are not read; save it uncompressed";
  if (bits != 4 && bits != 8 && bits != 24 && bits != 32)
    return "BMP with " + std::to_string(bits) + " bits a pixel is not read (4, 8, 24 or 32)";
  if (width <= 0 || width > 4096 || rawHeight == 0 || rawHeight > 4096 || rawHeight < -4096)
    return "the BMP size is out of range";
  const bool topDown = rawHeight < 0;
  const int height = topDown ? -rawHeight : rawHeight;
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  const size_t paletteAt = 14 + headerSize;
  if (bits <= 8 && (colours > (1u << bits) || paletteAt + 4 * size_t{colours} > b.size()))
    return "the BMP palette is damaged";
  const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  if (pixelsAt > b.size() || b.size() - pixelsAt < stride * static_cast<size_t>(height))
    return "the BMP file is cut short";
  image.width = width;
  image.height = height;
  image.rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  for (int y = 0; y < height; ++y) {
    const size_t row = pixelsAt + stride * static_cast<size_t>(topDown ? y : height - 1 - y);
    for (int x = 0; x < width; ++x) {
      uint8_t r, g, bl;
      if (bits >= 24) {
        const size_t at = row + static_cast<size_t>(x) * (bits / 8);
        bl = b[at], g = b[at + 1], r = b[at + 2];
      } else {
        const size_t bit = static_cast<size_t>(x) * bits;
        uint32_t index = b[row + bit / 8];
        index = bits == 8 ? index : (bit % 8 == 0 ? index >> 4 : index & 0x0F);
        if (index >= colours) return "a BMP pixel names a colour outside the palette";
        const size_t at = paletteAt + 4 * index;
        bl = b[at], g = b[at + 1], r = b[at + 2];
      }
      uint8_t* out = &image.rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
      out[0] = r, out[1] = g, out[2] = bl;
    }
  }
  return "";
}

int Nearest(const uint8_t* rgb) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 16; ++i) {
    long distance = 0;
    for (int c = 0; c < 3; ++c) {
      const long d = long{rgb[c]} - long{kPalette[i][c]};
      distance += d * d;
    }
    if (bestDistance < 0 || distance < bestDistance) best = i, bestDistance = distance;
  }
  return best;
}

uint32_t Utf8Next(const std::string& s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  uint32_t code = c & (0x3F >> extra);
  for (int k = 0; k < extra && i < s.size(); ++k) code = (code << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return code;
}

std::optional<Problem> LogoInto(std::vector<pe::Resource>& resources, const std::string& path,
                                uint16_t id, int width, int height, const char* what) {
  RgbImage image;
  const std::string problem = LoadImageFile(path, image);
  if (!problem.empty()) return Problem{path, problem};
  if (image.width != width || image.height != height)
    return Problem{path, std::string("the ") + what + " must be " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels, not " + std::to_string(image.width) +
                             " x " + std::to_string(image.height)};
  pe::Put(resources, pe::kTypeBitmap, id, ToSixteenColourBitmap(image));
  return std::nullopt;
}

std::optional<Problem> IconInto(std::vector<pe::Resource>& resources, const std::string& path) {
  std::vector<uint8_t> ico;
  const std::string unread = ReadRegularFile(path, kMaxBrandingFileBytes, ico);
  if (!unread.empty()) return Problem{path, unread};
  const std::string problem = pe::PutIconGroup(resources, kIconGroupId, ico);
  if (!problem.empty()) return Problem{path, problem};
  return std::nullopt;
}

}  // namespace

std::string LoadImageFile(const std::string& path, RgbImage& image) {
  std::vector<uint8_t> bytes;
  const std::string unread = ReadRegularFile(path, kMaxBrandingFileBytes, bytes);
  if (!unread.empty()) return unread;
  return LoadImageBytes(bytes, image);
}

std::string LoadImageBytes(const std::vector<uint8_t>& bytes, RgbImage& image) {
  if (bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
    return LoadPng(bytes, image);
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return LoadBmp(bytes, image);
  return "neither a BMP nor a PNG file";
}

std::vector<uint8_t> ToSixteenColourBitmap(const RgbImage& image) {
  const size_t stride = (static_cast<size_t>(image.width) * 4 + 31) / 32 * 4;
  std::vector<uint8_t> dib;
  Put32(dib, 40);
  Put32(dib, static_cast<uint32_t>(image.width));
  Put32(dib, static_cast<uint32_t>(image.height));
  Put16(dib, 1);   // planes
  Put16(dib, 4);   // bits a pixel
  Put32(dib, 0);   // uncompressed
  Put32(dib, static_cast<uint32_t>(stride * static_cast<size_t>(image.height)));
  Put32(dib, 0);
  Put32(dib, 0);
  Put32(dib, 16);  // colours used
  Put32(dib, 0);
  for (const auto& colour : kPalette) {
    dib.push_back(colour[2]);
    dib.push_back(colour[1]);
    dib.push_back(colour[0]);
    dib.push_back(0);
  }
  for (int y = image.height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < image.width; ++x) {
      const int index = Nearest(&image.rgb[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3]);
      row[static_cast<size_t>(x) / 2] |= static_cast<uint8_t>(x % 2 == 0 ? index << 4 : index);
    }
    dib.insert(dib.end(), row.begin(), row.end());
  }
  return dib;
}

bool BitmapShape(const std::vector<uint8_t>& dib, int& width, int& height, int& bits) {
  if (dib.size() < 40 || Get32(dib, 0) < 40) return false;
  width = static_cast<int32_t>(Get32(dib, 4));
  height = static_cast<int32_t>(Get32(dib, 8));
  bits = Get16(dib, 14);
  // In 64 bits, and the rows' bytes by division: a damaged header's sizes (a height of
  // -2^31, a row of 2^44 bytes) must neither overflow nor wrap into a size that fits.
  const uint64_t stride = (static_cast<uint64_t>(width < 0 ? 0 : width) * static_cast<uint64_t>(bits) + 31) / 32 * 4;
  const uint64_t palette = bits <= 8 ? uint64_t{4} * (Get32(dib, 32) ? Get32(dib, 32) : (1u << bits)) : 0;
  const uint64_t rows = height < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(height))
                                   : static_cast<uint64_t>(height);
  const uint64_t headers = uint64_t{Get32(dib, 0)} + palette;
  return width > 0 && Get32(dib, 16) == 0 && dib.size() >= headers &&
         (rows == 0 || stride <= (dib.size() - headers) / rows);
}

int EstimatedTextWidth(const std::string& text) {
  // The start screen draws with the painting context's default font, the system font
  // (about 7 pixels a character on average at 96 DPI, narrow letters less, wide more).
  int width = 0;
  for (const char c : text) {
    if (std::strchr(" .,:;'!|iIjlft()[]", c) && c != '\0') width += 4;
    else if (std::strchr("mwMW@%", c) && c != '\0') width += 11;
    else if (c >= 'A' && c <= 'Z') width += 9;
    else width += 7;
  }
  return width;
}

std::string CheckScreenText(const std::string& pageText, CodePage page) {
  const std::string utf8 = ToUtf8(pageText, page);
  for (size_t i = 0; i < utf8.size();) {
    const uint32_t code = Utf8Next(utf8, i);
    if (code < 0x20 || (code >= 0x7F && code < 0xA0))
      return "a control character (a line break, a tab ...): the start screen draws one line of text";
  }
  return "";
}

std::u16string ToUtf16(const std::string& pageText, CodePage page) {
  const std::string utf8 = ToUtf8(pageText, page);
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const uint32_t code = Utf8Next(utf8, i);
    if (code < 0x10000) out.push_back(static_cast<char16_t>(code));  // the code pages are all in the BMP
  }
  return out;
}

std::optional<Problem> BrandStub(const std::vector<uint8_t>& stub, const Branding& branding,
                                 std::vector<uint8_t>& out) {
  if (branding.productLogo.empty() && branding.makerLogo.empty() && branding.icon.empty() &&
      !branding.hasText) {
    out = stub;
    return std::nullopt;
  }
  // The stub's own problems are about it as a whole: the text says which part failed.
  std::vector<pe::Resource> resources;
  std::string problem = pe::ReadResources(stub, resources);
  if (!problem.empty()) return Problem{"", "the stub's resources: " + problem};
  std::optional<Problem> failed;
  if (!branding.productLogo.empty())
    failed = LogoInto(resources, branding.productLogo, kProductLogoId, kProductLogoWidth,
                      kProductLogoHeight, "product logo");
  if (!failed && !branding.makerLogo.empty())
    failed = LogoInto(resources, branding.makerLogo, kMakerLogoId, kMakerLogoWidth,
                      kMakerLogoHeight, "maker's logo");
  if (failed) return failed;
  if (branding.hasText) {
    problem = CheckScreenText(branding.text, branding.page);
    if (!problem.empty()) return Problem{"", "the text: " + problem};
    pe::PutString(resources, kTextStringId, ToUtf16(branding.text, branding.page));
  }
  if (!branding.icon.empty()) failed = IconInto(resources, branding.icon);
  if (failed) return failed;
  problem = pe::ReplaceResources(stub, resources, out);
  if (!problem.empty()) return Problem{"", "the stub cannot take the new resources: " + problem};
  return std::nullopt;
}

std::string CheckStub(const std::vector<uint8_t>& bytes, std::string& summary) {
  pe::ImageInfo info;
  std::string problem = pe::ReadImageInfo(bytes, info);
  if (!problem.empty()) return problem;
  if (info.machine != 0x14C) return "not a program for 32-bit x86 Windows";
  if (info.subsystem != 2) return "not a windowed Windows program";
  if (info.checksum != 0 && info.checksum != pe::ComputeChecksum(bytes))
    return "the header checksum does not match the file";
  std::vector<pe::Resource> resources;
  problem = pe::ReadResources(bytes, resources);
  if (!problem.empty()) return problem;
  const struct {
    uint16_t id;
    int width, height;
    const char* what;
  } logos[] = {{kProductLogoId, kProductLogoWidth, kProductLogoHeight, "product logo (bitmap 101)"},
               {kMakerLogoId, kMakerLogoWidth, kMakerLogoHeight, "maker's logo (bitmap 102)"}};
  for (const auto& logo : logos) {
    const pe::Resource* found = pe::Find(resources, pe::kTypeBitmap, logo.id);
    int width = 0, height = 0, bits = 0;
    if (found == nullptr) return std::string("no ") + logo.what;
    if (!BitmapShape(found->data, width, height, bits) || width != logo.width ||
        height != logo.height || bits != 4)
      return std::string("the ") + logo.what + " is not " + std::to_string(logo.width) + " x " +
             std::to_string(logo.height) + " in 16 colours";
  }
  std::u16string text;
  if (!pe::GetString(resources, kTextStringId, text)) return "no start-screen text (string 1)";
  const pe::Resource* group = pe::Find(resources, pe::kTypeGroupIcon, kIconGroupId);
  if (group == nullptr || group->data.size() < 6 + 14) return "no program icon (icon group 128)";
  for (size_t i = 0; i < Get16(group->data, 4); ++i) {
    if (6 + 14 * i + 14 > group->data.size()) return "the icon group is damaged";
    if (pe::Find(resources, pe::kTypeIcon, Get16(group->data, 6 + 14 * i + 12)) == nullptr)
      return "an image of the icon group is missing";
  }
  std::string utf8;
  for (const char16_t c : text) {
    std::string one;
    if (c < 0x80) one = static_cast<char>(c);
    else if (c < 0x800) one = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    else one = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    utf8 += one;
  }
  summary = "logos 150 x 49 and 73 x 85 in 16 colours, text \"" + utf8 + "\", icon of " +
            std::to_string(Get16(group->data, 4)) + " image" + (Get16(group->data, 4) == 1 ? "" : "s");
  return "";
}

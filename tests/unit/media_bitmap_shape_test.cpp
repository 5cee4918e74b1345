// The shape of a bitmap resource as the stub check reads it: width, height and bits a
// pixel from the header, and whether the rows the header promises are there. A damaged
// header's sizes must neither overflow nor wrap into a size that fits.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/test_stub.h"
#include "tools/kit/media/branding.h"

namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(BitmapShape, ReadsTheHeaderAndWantsItsRows) {
  const struct {
    const char* what;
    uint32_t width, height;
    uint16_t bits;
    bool shaped;
  } cases[] = {
      {"the logo's own", 150, 49, 4, true},
      {"top-down rows", 150, static_cast<uint32_t>(-49), 4, true},
      {"more rows than the bytes hold", 150, 50, 4, false},
      {"a height of -2^31", 150, 0x80000000u, 4, false},
      {"rows of 2^44 bytes, 2^31 - 1 of them", 0x7FFFFFFFu, 0x7FFFFFFFu, 0xFFFF, false},
      {"a row of 2^37 bytes, 2^27 rows: 2^64 bytes, which wrap to 0", 0x02000000u, 0x08000000u, 0x8000, false},
      {"a negative width", static_cast<uint32_t>(-150), 49, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> dib = TestBitmap(150, 49, 3);
    Put32(dib, 4, c.width);
    Put32(dib, 8, c.height);
    dib[14] = static_cast<uint8_t>(c.bits);
    dib[15] = static_cast<uint8_t>(c.bits >> 8);
    int width = 0, height = 0, bits = 0;
    EXPECT_EQ(BitmapShape(dib, width, height, bits), c.shaped);
    if (c.shaped) {
      EXPECT_EQ(width, 150);
      EXPECT_EQ(height, static_cast<int32_t>(c.height));
      EXPECT_EQ(bits, 4);
    }
  }
}

}  // namespace

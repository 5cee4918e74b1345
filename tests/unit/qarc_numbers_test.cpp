// The one reading of numbers and sizes on qarc's command line: the digits, units and
// range each option's rule takes, and what it refuses.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/unit/case_trace.h"
#include "tools/qarc/options.h"

namespace {

TEST(QarcNumbers, EachRuleTakesItsDigitsUnitsAndRange) {
  const NumberRule level{1, 9};
  const NumberRule volume = kVolumeSizeRule;
  const NumberRule medium = kMediumSizeRule;
  const struct {
    const char* text;
    NumberRule rule;
    bool taken;
    uint64_t value;
  } cases[] = {
      {"9", level, true, 9},
      {"1", level, true, 1},
      {"0", level, false, 0},
      {"10", level, false, 0},
      {"1k", level, false, 0},  // no units where the rule has none
      {"", level, false, 0},
      {"+5", level, false, 0},
      {"5 ", level, false, 0},
      {"1024", volume, true, 1024},
      {"1023", volume, false, 0},  // below the least volume size
      {"3", volume, false, 0},
      {"1k", volume, true, 1024},
      {"1K", volume, true, 1024},
      {"2m", volume, true, 2 * 1048576},
      {"3G", volume, true, 3ull * 1073741824},  // every size takes the same units
      {"4G", volume, false, 0},                 // 2^32 bytes
      {"k", volume, false, 0},
      {"1kk", volume, false, 0},
      {"4294967295", volume, true, 0xFFFFFFFFu},
      {"4294967296", volume, false, 0},
      {"4194304k", volume, false, 0},  // 2^32 bytes
      {"00000000000000001024", volume, true, 1024},
      {"1g", medium, true, 1073741824},
      {"700M", medium, true, 700ull * 1048576},
      {"9999999999999", medium, true, 9999999999999ull},
      {"17179869183G", medium, true, 17179869183ull << 30},  // 2^64 - 2^30
      {"0G", medium, false, 0},
      // Past 2^64 - 1: refused, never wrapped round to a small size.
      {"17179869184G", medium, false, 0},  // exactly 2^64
      {"17179869185G", medium, false, 0},  // 2^64 + 2^30 would wrap to 1G
      {"18014398509481985k", medium, false, 0},
      {"18446744073709551615", medium, true, UINT64_MAX},
      {"18446744073709551616", medium, false, 0},
      {"99999999999999999999", medium, false, 0},
  };
  for (const auto& c : cases) {
    CASE_TRACE(c.text);
    uint64_t value = 77;
    EXPECT_EQ(ParseNumber(c.text, c.rule, value), c.taken);
    EXPECT_EQ(value, c.taken ? c.value : 77u);  // left alone when refused
  }
}

}  // namespace

// The one reading of numbers and sizes on qarc's command line: the digits, units and
// range each option's rule takes, and what it refuses.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/unit/case_trace.h"
#include "tools/qarc/options.h"

namespace {

TEST(QarcNumbers, EachRuleTakesItsDigitsUnitsAndRange) {
  const NumberRule level{1, 9};
  const NumberRule volume{3, 0xFFFFFFFFu, 10, "kM"};
  const NumberRule medium{1, UINT64_MAX, 13, "kMG"};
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
      {"3", volume, true, 3},
      {"2", volume, false, 0},
      {"1k", volume, true, 1024},
      {"1K", volume, true, 1024},
      {"2m", volume, true, 2 * 1048576},
      {"1G", volume, false, 0},  // G is the medium's unit alone
      {"k", volume, false, 0},
      {"1kk", volume, false, 0},
      {"4294967295", volume, true, 0xFFFFFFFFu},
      {"4294967296", volume, false, 0},
      {"4194304k", volume, false, 0},  // 2^32 bytes
      {"0000000009", volume, true, 9},
      {"00000000009", volume, false, 0},  // eleven digits
      {"1g", medium, true, 1073741824},
      {"700M", medium, true, 700ull * 1048576},
      {"9999999999999", medium, true, 9999999999999ull},
      {"99999999999999", medium, false, 0},  // fourteen digits
      {"0G", medium, false, 0},
  };
  for (const auto& c : cases) {
    CASE_TRACE(c.text);
    uint64_t value = 77;
    EXPECT_EQ(ParseNumber(c.text, c.rule, value), c.taken);
    EXPECT_EQ(value, c.taken ? c.value : 77u);  // left alone when refused
  }
}

}  // namespace

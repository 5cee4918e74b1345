// What every parse of the writer must keep, whatever its method: shared by the tests of
// the parse methods and the writer's round trips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "codec/encoder/lz_parser.h"
#include "codec/entry_decoder.h"
#include "tests/unit/test_support.h"

namespace testsupport {

// The entries are parsed one after another over their concatenation, as the writer does.
// Every step is a literal or a match of 3..259 that the format can code at its offset,
// copies bytes that are really there, stays inside its entry; the steps cover each entry.
inline void ExpectValidParse(const std::vector<Bytes>& entries, int windowBits,
                             const ParserOptions& options) {
  Bytes all;
  for (const Bytes& entry : entries) all.insert(all.end(), entry.begin(), entry.end());
  const int32_t windowSize = int32_t{1} << windowBits;
  LzParser parser(all.data(), all.size(), windowSize, options);
  size_t begin = 0;
  for (const Bytes& entry : entries) {
    std::vector<LzStep> steps;
    parser.ParseEntry(begin, begin + entry.size(), steps);
    size_t pos = begin;
    for (const LzStep& step : steps) {
      if (step.length != 1) {
        ASSERT_GE(step.length, 3);
        ASSERT_LE(step.length, kMaxMatch);
        ASSERT_GE(step.offset, 1);
        ASSERT_LE(step.offset, MaxMatchOffset(step.length, windowSize)) << "length " << step.length;
        ASSERT_LE(static_cast<size_t>(step.offset), pos);
        ASSERT_LE(pos + static_cast<size_t>(step.length), begin + entry.size());
        for (int32_t k = 0; k < step.length; ++k)
          ASSERT_EQ(all[pos + k], all[pos + k - step.offset]);
      }
      pos += static_cast<size_t>(step.length);
    }
    ASSERT_EQ(pos, begin + entry.size());
    begin = pos;
  }
}

}  // namespace testsupport

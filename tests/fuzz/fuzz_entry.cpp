// libFuzzer's entry point for one fuzz target: CMake builds this file once per target,
// with QSETUP_FUZZ_FUNCTION naming the target's body in targets.cpp.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::QSETUP_FUZZ_FUNCTION(data, size);
}

// The bodies of the fuzz targets, one per entry point of the reading core, as plain
// functions: the libFuzzer programs (fuzz_entry.cpp) call them, and so does the replay
// test in the unit suite, which feeds them the saved corpus without libFuzzer. The
// targets and what each takes are listed once, in targets.def.
// Each takes any bytes, never asks for more than a few MiB, and checks its properties;
// a broken property goes to the failure handler, a crash or leak to the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The media targets count where the build has the media kit (QSETUP_FUZZ_MEDIA set to 1).
#if defined(QSETUP_FUZZ_MEDIA) && QSETUP_FUZZ_MEDIA
#define QSETUP_FUZZ_MEDIA_TARGET(name, function) QSETUP_FUZZ_TARGET(name, function)
#else
#define QSETUP_FUZZ_MEDIA_TARGET(name, function)
#endif

#define QSETUP_FUZZ_TARGET(name, function) int function(const uint8_t* data, size_t size);
#include "tests/fuzz/targets.def"
#undef QSETUP_FUZZ_TARGET

struct FuzzTarget {
  const char* name;  // also the folder of its corpus: tests/fuzz/corpus/<name>
  int (*run)(const uint8_t* data, size_t size);
};
inline constexpr FuzzTarget kFuzzTargets[] = {
#define QSETUP_FUZZ_TARGET(name, function) {#name, function},
#include "tests/fuzz/targets.def"
#undef QSETUP_FUZZ_TARGET
};
inline constexpr int kFuzzTargetCount = static_cast<int>(sizeof kFuzzTargets / sizeof kFuzzTargets[0]);

// Called with the target's name and what went wrong when a property does not hold. The
// default prints both and aborts, which libFuzzer reports as a crash with the input; the
// replay test installs one that records a test failure instead.
using FailureHandler = void (*)(const char* target, const char* what);
void SetFailureHandler(FailureHandler handler);

}  // namespace fuzz

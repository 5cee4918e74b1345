// The bodies of the fuzz targets, one per entry point of the reading core, as plain
// functions: the libFuzzer programs (fuzz_entry.cpp) call them, and so does the replay
// test in the unit suite, which feeds them the saved corpus without libFuzzer.
// Each takes any bytes, never asks for more than a few MiB, and checks its properties;
// a broken property goes to the failure handler, a crash or leak to the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The input is install.q: open it, look at every record of the table, close.
int FuzzOpenArchive(const uint8_t* data, size_t size);
// The input is install.q: open it and decode every entry without output, in table order.
int FuzzDecodeEntries(const uint8_t* data, size_t size);
// The input is cut into volumes by its leading bytes; the chain must read exactly like
// the same bytes in one volume.
int FuzzVolumeChain(const uint8_t* data, size_t size);
// The input becomes entries and writer options; written and read back, every entry must
// come back byte for byte.
int FuzzRoundTrip(const uint8_t* data, size_t size);
// The input is a destination directory, a stored name and a flag: the output path never
// leads outside the destination, and creating it touches nothing outside.
int FuzzOutputPath(const uint8_t* data, size_t size);

struct FuzzTarget {
  const char* name;  // also the folder of its corpus: tests/fuzz/corpus/<name>
  int (*run)(const uint8_t* data, size_t size);
};
inline constexpr int kFuzzTargetCount = 5;
extern const FuzzTarget kFuzzTargets[kFuzzTargetCount];

// Called with the target's name and what went wrong when a property does not hold. The
// default prints both and aborts, which libFuzzer reports as a crash with the input; the
// replay test installs one that records a test failure instead.
using FailureHandler = void (*)(const char* target, const char* what);
void SetFailureHandler(FailureHandler handler);

}  // namespace fuzz

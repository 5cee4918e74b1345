// Micro-benchmarks of the decoder's hot paths: one symbol from an adaptive model, the
// whole step loop of an entry, and the window copy of a match. Inputs are coded by our
// own writer in memory and fed to the stream without a file, so only decoding is timed.
// Run by bench/run.sh; QBENCH_INPUT names the sample file (default: a 32-bit DLL).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/writer/archive_writer.h"
#include "codec/bit_input.h"
#include "codec/encoder/lz_parser.h"
#include "codec/encoder/step_encoder.h"
#include "codec/entry_decoder.h"
#include "codec/range_decoder.h"
#include "codec/status.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Enough to leave the caches and reach a steady state of the models, small enough that
// one iteration of the step loop stays well under a second.
constexpr size_t kSampleSize = 4u << 20;
constexpr uint32_t kWindowBits = 21;
constexpr int kLevel = 6;

// The sample: the first kSampleSize bytes of the input file, or, when it cannot be read,
// text-like bytes from a fixed generator so that the benchmark still runs.
const Bytes& Sample() {
  static const Bytes sample = [] {
    const char* path = std::getenv("QBENCH_INPUT");
    std::ifstream in(path ? path : "/usr/lib/i386-linux-gnu/wine/i386-windows/kernelbase.dll",
                     std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() > kSampleSize) data.resize(kSampleSize);
    if (data.empty()) {
      uint32_t state = 12345;
      for (size_t k = 0; k < kSampleSize; ++k) {
        state = state * 1103515245u + 12345u;
        data.push_back(static_cast<uint8_t>("etaoin shrdlu\n"[(state >> 16) % 14]));
      }
    }
    return data;
  }();
  return sample;
}

// The writer pads its output, so the decoder never asks for more than the coded bytes; if
// it did, the input fails and the run reports it.
uint8_t NoMoreInput() {
  FailInput(ReadFailed);
  return 0;
}

// Points the bit input at bytes in memory, as if one buffer held them, and primes the
// register the way OpenStream does.
void LoadStream(const Bytes& coded) {
  StartInput(NoMoreInput);
  byteWindow.cursor = coded.data();
  byteWindow.bytesLeft = static_cast<int32_t>(coded.size());
  PrimeRegister();
}

void UnloadStream() { DetachInput(); }

// ---- DecodeSymbol: the literals of the sample, two symbols each --------------------------

const Bytes& LiteralStream() {
  static const Bytes coded = [] {
    StepEncoder encoder(kWindowBits);
    for (const uint8_t byte : Sample()) encoder.Literal(byte);
    return encoder.Finish();
  }();
  return coded;
}

void BM_DecodeSymbol(benchmark::State& state) {
  const Bytes& sample = Sample();
  const Bytes& coded = LiteralStream();
  for (auto _ : state) {
    AdaptiveModel selector;
    AdaptiveModel literals[4];
    selector.Init(7, 0);
    for (int k = 0; k < 4; ++k) literals[k].Init(64, 64 * k);
    LoadStream(coded);
    rangeDecoder.Start();
    uint32_t sum = 0;
    for (size_t k = 0; k < sample.size(); ++k) {
      const int group = rangeDecoder.DecodeSymbol(selector);
      sum += static_cast<uint32_t>(rangeDecoder.DecodeSymbol(literals[group]));
    }
    benchmark::DoNotOptimize(sum);
    UnloadStream();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sample.size() * 2));
}
BENCHMARK(BM_DecodeSymbol)->Unit(benchmark::kMillisecond);

// ---- The step loop: one entry of the sample, skipped (checksum only) ----------------------

struct CodedEntry {
  Bytes image;
  size_t dataStart = 0;  // the coded stream begins after the header and table
};

const CodedEntry& SampleArchive() {
  static const CodedEntry archive = [] {
    WriterEntry entry;
    entry.name = "sample";
    entry.data = Sample();
    WriterOptions options;
    options.windowBits = static_cast<int>(kWindowBits);
    options.level = kLevel;
    CodedEntry result;
    const std::vector<WriterEntry> entries = {entry};
    WriterResult written = WriteArchive(entries, options);
    if (written.status != WriterStatus::kOk) {
      std::fprintf(stderr, "decoder_bench: the writer failed\n");
      std::exit(1);
    }
    result.image = std::move(written.volumes[0]);
    result.dataStart = EncodeHeaderAndTable(entries, options).size();
    return result;
  }();
  return archive;
}

void BM_StepLoop(benchmark::State& state) {
  const CodedEntry& archive = SampleArchive();
  const Bytes coded(archive.image.begin() + static_cast<std::ptrdiff_t>(archive.dataStart),
                    archive.image.end());
  const int32_t size = static_cast<int32_t>(Sample().size());
  for (auto _ : state) {
    state.PauseTiming();
    LoadStream(coded);
    entryDecoder.Init(kWindowBits);
    state.ResumeTiming();
    const int32_t result = entryDecoder.DecodeEntry(platform::kFileError, size, Skipping, "sample");
    if (result != Ok) state.SkipWithError("the sample did not decode");
    state.PauseTiming();
    entryDecoder.FreeWindow();
    UnloadStream();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_StepLoop)->Unit(benchmark::kMillisecond);

// ---- CopyMatch: the matches of the sample's parse, replayed into the window ---------------

const std::vector<LzStep>& SampleMatches() {
  static const std::vector<LzStep> matches = [] {
    const Bytes& sample = Sample();
    LzParser parser(sample.data(), sample.size(), int32_t{1} << kWindowBits,
                    ParserOptionsForLevel(kLevel));
    std::vector<LzStep> steps;
    parser.ParseEntry(0, sample.size(), steps);
    steps.erase(std::remove_if(steps.begin(), steps.end(),
                               [](const LzStep& step) { return step.offset == 0; }),
                steps.end());
    return steps;
  }();
  return matches;
}

void BM_CopyMatch(benchmark::State& state) {
  const std::vector<LzStep>& matches = SampleMatches();
  StartInput(NoMoreInput);
  entryDecoder.Init(kWindowBits);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const LzStep& match : matches) entryDecoder.CopyMatch(match.offset, match.length);
    benchmark::DoNotOptimize(entryDecoder.window[entryDecoder.windowPos]);
    for (const LzStep& match : matches) bytes += match.length;
  }
  entryDecoder.FreeWindow();
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CopyMatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

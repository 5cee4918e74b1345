// Where the bits of a coded stream go: parses the given files as one solid stream at a
// level and window, walks the steps through the encoder's models as the coder would, and
// sums the ideal cost (log2 of total over frequency, raw fields one bit a bit) of every
// symbol by what it codes, and what repeat-offset steps and literal contexts would save.
// A tool for tuning the writer, not part of the benchmark.
//
//   parse_stats LEVEL WINDOW_BITS FILE...
//
// QSTATS_DEPTH and QSTATS_NICE, when set, replace the level's search depth and the match
// length taken at once.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/encoder/lz_parser.h"
#include "codec/encoder/step_encoder.h"

namespace {

enum Part {
  kLiteralSelector,
  kLiteralByte,
  kMatch3Selector,
  kMatch4Selector,
  kLongSelector,
  kLengthSlot,
  kLengthExtra,
  kPosition3Slot,
  kPosition4Slot,
  kPositionLongSlot,
  kPositionExtra,
  kPartCount
};

const char* const kPartNames[kPartCount] = {
    "literal selector", "literal byte",   "match-3 selector",    "match-4 selector",
    "long selector",    "length slot",    "length extra bits",   "position slot (3)",
    "position slot (4)", "position slot (long)", "position extra bits"};

struct Tally {
  double bits[kPartCount] = {};
  uint64_t count[kPartCount] = {};
};

// What a symbol costs in a model as it stands (log2 of total over frequency), in bits.
double SymbolCost(const IndexedModel& indexed, int symbol) {
  const AdaptiveModel& model = indexed.model;
  const int k = indexed.entryOf[symbol - indexed.firstSymbol];
  const double frequency = model.entries[k].cumFreq - model.entries[k + 1].cumFreq;
  return std::log2(model.entries[0].cumFreq / frequency);
}

// Tallies each symbol by the model it comes from (and, for the selector, by its value),
// then adapts the model as the coder does.
struct StatsSink {
  StepModels& models;
  Tally& tally;
  bool lengthNext = false;  // the next raw field is a length's extra bits

  void Symbol(IndexedModel& indexed, int symbol) {
    const double cost = SymbolCost(indexed, symbol);
    Part part = kLiteralByte;
    if (&indexed == &models.selector) {
      part = symbol < 4 ? kLiteralSelector
                        : static_cast<Part>(kMatch3Selector + (symbol - kSelectorMatch3));
    } else if (&indexed == &models.length) {
      part = kLengthSlot;
      lengthNext = true;
    } else if (&indexed == &models.position3) {
      part = kPosition3Slot;
    } else if (&indexed == &models.position4) {
      part = kPosition4Slot;
    } else if (&indexed == &models.positionLong) {
      part = kPositionLongSlot;
    }
    tally.bits[part] += cost;
    ++tally.count[part];
    AdaptModel(indexed, symbol);
  }
  void Raw(uint32_t, int count) {
    const Part part = lengthNext ? kLengthExtra : kPositionExtra;
    lengthNext = false;
    tally.bits[part] += count;
    ++tally.count[part];
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: parse_stats LEVEL WINDOW_BITS FILE...\n");
    return 2;
  }
  const int level = std::atoi(argv[1]);
  const auto windowBits = static_cast<uint32_t>(std::atoi(argv[2]));
  std::vector<uint8_t> all;
  std::vector<size_t> ends;
  for (int k = 3; k < argc; ++k) {
    std::ifstream in(argv[k], std::ios::binary);
    all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ends.push_back(all.size());
  }
  StepModels models(windowBits);
  Tally tally;
  StatsSink sink{models, tally};
  ParserOptions options = ParserOptionsForLevel(level);
  if (const char* depth = std::getenv("QSTATS_DEPTH")) options.chainDepth = std::atoi(depth);
  if (const char* nice = std::getenv("QSTATS_NICE")) options.niceLength = std::atoi(nice);
  LzParser parser(all.data(), all.size(), int32_t{1} << windowBits, options);
  std::vector<LzStep> steps;
  uint64_t matchBytes = 0;
  // Matches that copy from one of the four offsets used last, and what their position
  // symbols and extra bits cost: what a format with repeat-offset steps could save.
  int32_t recent[4] = {};
  uint64_t repeats = 0;
  double repeatBits = 0;
  // The same literal bytes coded by models chosen by the previous byte's top three bits
  // (eight sets of the four literal models, adapting alike): what a format with literal
  // contexts could save on this parse. The selector is left as it is.
  std::vector<StepModels> contextModels(8, StepModels(windowBits));
  double contextLiteralBits = 0;
  size_t begin = 0;
  for (const size_t end : ends) {
    steps.clear();
    parser.ParseEntry(begin, end, steps);
    size_t pos = begin;
    for (const LzStep& step : steps) {
      if (step.length == 1) {
        WalkLiteral(models, all[pos], sink);
        const uint8_t previous = pos > 0 ? all[pos - 1] : 0;
        IndexedModel& context = contextModels[previous >> 5].literals[all[pos] >> 6];
        contextLiteralBits += SymbolCost(context, all[pos]);
        AdaptModel(context, all[pos]);
      } else {
        const double before = tally.bits[kPosition3Slot] + tally.bits[kPosition4Slot] +
                              tally.bits[kPositionLongSlot] + tally.bits[kPositionExtra];
        WalkMatch(models, step.length, step.offset, sink);
        matchBytes += static_cast<uint64_t>(step.length);
        // Move to front: the offset found (or the oldest) leaves its place.
        int32_t* const seen = std::find(recent, recent + 4, step.offset);
        int32_t* const dropped = seen == recent + 4 ? recent + 3 : seen;
        if (seen != recent + 4) {
          ++repeats;
          repeatBits += tally.bits[kPosition3Slot] + tally.bits[kPosition4Slot] +
                        tally.bits[kPositionLongSlot] + tally.bits[kPositionExtra] - before;
        }
        std::copy_backward(recent, dropped, dropped + 1);
        recent[0] = step.offset;
      }
      pos += static_cast<size_t>(step.length);
    }
    begin = end;
  }
  double total = 0;
  for (const double bits : tally.bits) total += bits;
  std::printf("%zu bytes in, %.0f bytes out (ideal), %llu bytes in matches\n", all.size(),
              total / 8, static_cast<unsigned long long>(matchBytes));
  std::printf("%-22s %12s %14s %8s %10s\n", "part", "symbols", "bytes", "share", "bits/sym");
  for (int part = 0; part < kPartCount; ++part) {
    const double bytes = tally.bits[part] / 8;
    std::printf("%-22s %12llu %14.0f %7.2f%% %10.3f\n", kPartNames[part],
                static_cast<unsigned long long>(tally.count[part]), bytes,
                100 * tally.bits[part] / total,
                tally.count[part] ? tally.bits[part] / static_cast<double>(tally.count[part]) : 0);
  }
  std::printf("%llu matches repeat one of the last four offsets; their offsets cost %.0f bytes\n",
              static_cast<unsigned long long>(repeats), repeatBits / 8);
  std::printf("literal bytes with the previous byte's top three bits as context: %.0f bytes\n",
              contextLiteralBits / 8);
  return 0;
}

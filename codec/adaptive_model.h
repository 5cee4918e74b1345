// The adaptive frequency model both halves of the range coder work on: the decoder finds
// a symbol in it, the encoder looks one up, and both update, halve and rebuild it the same
// way after every symbol, so that they always hold the same model.
#pragma once

#include <cstdint>

struct ModelEntry {
  uint16_t cumFreq;  // cumulative frequency; strictly decreasing, 0 at entry symbolCount
  uint16_t symbol;
};

struct AdaptiveModel {
  static constexpr int kMaxSymbols = 64;
  static constexpr uint16_t kRescaleLimit = 3800;  // total above this halves or rebuilds
  static constexpr uint16_t kIncrement = 8;

  int32_t symbolCount = 0;
  int32_t rescaleCountdown = 0;  // rescales until the next rebuild: 4, then 50
  // Entries past symbolCount hold 0 (Init clears them and nothing else writes there).
  ModelEntry entries[kMaxSymbols + 1] = {};

  // Every symbol firstSymbol.. gets frequency 1; entry 0 holds the lowest value.
  void Init(int32_t symbolCount, int32_t firstSymbol);
  void Rescale();
};

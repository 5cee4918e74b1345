// The plain decoder the product's fast one must reproduce bit for bit: one bit at a time
// on the process-wide register, one symbol at a time on the process-wide interval, one
// byte at a time into the window. Only its loop of steps is its own; the frame of an
// entry (start, the flushes and reports the loop stops for, final flush, overrun and
// checksum) is the product's DecodeEntryWith.
#pragma once

#include <cstdint>

#include "codec/adaptive_model.h"
#include "codec/entry_decoder.h"

namespace reference {

// The renormalisation loop one shift at a time, on low and high.
void Renormalize(uint16_t& low, uint16_t& high);
// RangeDecoder::DecodeSymbol as the definition reads: search, update, narrow, renormalise,
// rescale.
int DecodeSymbol(AdaptiveModel& model);
// EntryDecoder::DecodeEntry with the plain loop of steps.
int32_t DecodeEntry(platform::FileHandle outputFile, int32_t size, int32_t notice,
                    const char* entryName);

}  // namespace reference

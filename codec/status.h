// The numbers every reader operation shares: the status codes returned and passed to
// OnError, and the notices passed to OnStatus. The input and the decoder raise them
// first, so they live at the bottom of the core. The numbers are fixed by the archives'
// hosts; 4, 5, 6, 11, 14 and 19 are unused.
#pragma once

#include <cstdint>

enum ReaderStatus : int32_t {
  Ok = 0,
  OutOfMemory = 1,
  UnsupportedVersion = 2,
  VolumeOpenFailed = 3,
  ReadFailed = 7,
  EntryWriteFailed = 8,
  BadArchive = 9,
  CreateFileFailed = 10,
  NoMoreEntries = 12,
  WriteFailed = 13,
  BadIndex = 15,
  NoArchiveName = 16,
  Aborted = 17,
  ChecksumMismatch = 18,
  ReaderBusy = 20,
  RetryVolume = 21,  // a query to OnError, never a status
};

enum StatusNotice : int32_t {
  ReadingVolume = 0,
  Extracting = 1,
  Skipping = 2,
  OpeningVolume = 3,
  ClosingVolume = 4,
};

// One record of the file table as the reader keeps it in memory.
#pragma once

#include <cstdint>

struct ArchiveEntry {
  char* name = nullptr;      // owned copy of the stored name, NUL-terminated
  int32_t commentLength = 0;
  char* comment = nullptr;   // owned copy, NUL after commentLength bytes
  uint32_t size = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
};

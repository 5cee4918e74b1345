// The inputs of qarc c: the files named on the command line and everything below the
// folders named there, each with the name it is stored under, checked against what the
// format and the reader can hold before anything is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/qarc/codepage.h"
#include "tools/qarc/exit_codes.h"

struct InputFile {
  std::string path;        // the system's path, as found
  std::string storedName;  // '\' between folders, in the archive's code page
  uint64_t size = 0;
  int64_t modified = 0;    // seconds since 1970 (UTC)
};

// Empty when name can be stored and extracted again, else why not: the reader's output
// path rules (relative, no "..", no ':'), characters Windows does not allow in names,
// the format's length limit.
std::string CheckStoredName(const std::string& storedName);

// Collects the inputs in command-line order, folders in name order. Problems are
// reported on standard error: an input that cannot be taken is fatal (the archive is
// then not written), an empty folder is left out with a warning. Files are not read.
void CollectInputs(const std::vector<std::string>& args, CodePage page,
                   std::vector<InputFile>& files, ExitCode& exit);

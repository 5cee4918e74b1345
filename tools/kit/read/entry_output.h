// One extracted entry's file, written the safe way: under a temporary name beside its
// final place (".qPID-N.qtmp" in the same directory, so the rename stays on one file
// system), created only if nothing is there, and renamed into place once the entry is
// complete and checked. A failed or stopped entry leaves neither a partial file nor a
// damaged older file behind.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/kit/dos_time.h"

// A folder an extraction made, and its note for an exit at once (platform/leftovers.h;
// -1 when not noted).
struct MadeFolder {
  std::string path;
  int32_t leftover = -1;
};

class EntryOutput {
 public:
  EntryOutput() = default;
  EntryOutput(const EntryOutput&) = delete;
  EntryOutput& operator=(const EntryOutput&) = delete;
  // Discards a file still open.
  ~EntryOutput() { Discard(); }

  // Makes the directories up to finalPath (the system's form) and creates the temporary
  // file. False, with error set, when that fails. Each directory made is added to
  // madeFolders, when given, after the one it lies in, and noted for an exit at once
  // (removed then while empty) until the owner forgets it.
  bool Begin(const std::string& finalPath, std::string& error,
             std::vector<MadeFolder>* madeFolders = nullptr);
  platform::FileHandle Handle() const { return file_; }
  // Where the bytes are written until Commit.
  const std::string& TemporaryPath() const { return tempPath_; }
  // Nothing has been written to the file (the platform's writes are not buffered, so
  // its size is what was written).
  bool Empty() const;
  // The bytes written to the file so far.
  uint64_t Size() const;
  // Drops what the file holds past its first bytes. False, with error set, on failure.
  bool CutTo(uint64_t bytes, std::string& error);
  // From now on Commit renames the file to finalPath (a place the caller has checked, in
  // the same folder as the first).
  void Retarget(const std::string& finalPath) { finalPath_ = finalPath; }
  // Stamps the file with the entry's date and time, closes it and renames it to the final
  // path, replacing what is there. False, with error set and nothing left, on failure.
  bool Commit(DosDateTime time, bool localTime, std::string& error);
  // Closes and removes the temporary file, if one is open.
  void Discard();

 private:
  std::string finalPath_;
  std::string tempPath_;
  platform::FileHandle file_ = platform::kFileError;
  int32_t leftover_ = -1;  // the temporary's note for an exit at once (platform/leftovers.h)
};

// The platform layer proper: each operation checks the fault plan, keeps the counters
// and then calls the native service. Keeping this in one file means the Win32 and the
// POSIX builds inject faults in exactly the same places.
#include <cerrno>
#include <cstdlib>

#include "platform/faults.h"
#include "platform/native.h"
#include "platform/platform.h"

namespace platform {
namespace {

// The fault plan and the counters are shared by all wrappers below. A wrapper that can be made to
// fail first raises its counter, then asks the plan, and reaches the native call only if the plan
// lets it. Call numbers therefore start at 1 after a reset, and a call refused by the plan still
// uses up its number.
FaultPlan gPlan;
// Kept outside the plan, so ResetFaults leaves an installed handler in place.
void (*gUnexpectedMessageBox)(const char* text, const char* caption) = nullptr;
PlatformCounters gCounters;

// The three pools share one numbering. A failAllocNumber of 0 and a negative failAllocAbove switch
// their checks off. The limit itself still passes: with failAllocAbove 100, a request for 100
// bytes succeeds and one for 101 fails.
bool AllocationFails(uint64_t size) {
  const int64_t number = ++gCounters.allocations;
  if (gPlan.failAllocNumber != 0 && number == gPlan.failAllocNumber) return true;
  return gPlan.failAllocAbove >= 0 && size > static_cast<uint64_t>(gPlan.failAllocAbove);
}

// Tries part afresh at each position of text, so "ab" is found in "aab" on the second try. The
// last line matters only for an empty text, which contains just the empty part.
bool Contains(const char* text, const char* part) {
  for (; *text; ++text) {
    const char* a = text;
    const char* b = part;
    while (*a && *b && *a == *b) ++a, ++b;
    if (!*b) return true;
  }
  return !*part;
}

}  // namespace

FaultPlan& Faults() { return gPlan; }
PlatformCounters& Counters() { return gCounters; }
// Reset only when no file or block is outstanding: a later close or free would lower a count that
// no longer includes it.
void ResetFaults() {
  gPlan = FaultPlan{};
  gCounters = PlatformCounters{};
}
void SetUnexpectedMessageBoxHandler(void (*handler)(const char* text, const char* caption)) {
  gUnexpectedMessageBox = handler;
}

FileHandle OpenForReading(const char* path) {
  ++gCounters.opens;
  if (gPlan.failOpenContaining && Contains(path, gPlan.failOpenContaining)) return kFileError;
  const FileHandle file = native::OpenForReading(path);
  // Only a successful open counts here, to be balanced by CloseFile; opens also counts the failed
  // attempts.
  if (file != kFileError) ++gCounters.openFiles;
  return file;
}

int32_t ReadBytes(FileHandle file, void* buffer, uint32_t count) {
  const int64_t number = ++gCounters.reads;
  if (gPlan.failReadNumber != 0 && number == gPlan.failReadNumber) return kFileError;
  return native::ReadBytes(file, buffer, count);
}

void CloseFile(FileHandle file) {
  if (file == kFileError) return;
  --gCounters.openFiles;
  native::CloseFile(file);
}

int32_t WriteBytes(FileHandle file, const void* data, int32_t count) {
  const int64_t number = ++gCounters.writes;
  // shortWriteNumber cuts one write short, shortWriteFrom that write and all after it.
  const bool shortWrite = (gPlan.shortWriteNumber != 0 && number == gPlan.shortWriteNumber) ||
                          (gPlan.shortWriteFrom != 0 && number >= gPlan.shortWriteFrom);
  if (shortWrite && count > 0) {
    // Half the data really goes out: for a count of 5, 2 bytes are written and at most 2 reported.
    const int32_t written = native::WriteBytes(file, data, count / 2);
    // Set after the native write, which may change errno itself.
    errno = ENOSPC;  // as the system answers a write to a full disk
    return written < 0 ? written : (written < count ? written : count - 1);
  }
  return native::WriteBytes(file, data, count);
}

FileHandle CreateNewFile(const char* path) {
  ++gCounters.opens;
  if (gPlan.failOpenContaining && Contains(path, gPlan.failOpenContaining)) return kFileError;
  const FileHandle file = native::CreateNewFile(path);
  if (file != kFileError) ++gCounters.openFiles;
  return file;
}

FileHandle StandardOutput() { return native::StandardOutput(); }

void* AllocLocal(uint32_t size) {
  if (AllocationFails(size)) return nullptr;
  void* block = native::AllocLocal(size);
  // One count serves all pools, so it cannot reveal a block given back to the wrong one.
  if (block) ++gCounters.liveBlocks;
  return block;
}
void FreeLocal(void* block) {
  if (!block) return;
  --gCounters.liveBlocks;
  native::FreeLocal(block);
}
void* AllocGlobal(uint32_t size) {
  if (AllocationFails(size)) return nullptr;
  void* block = native::AllocGlobal(size);
  if (block) ++gCounters.liveBlocks;
  return block;
}
void FreeGlobal(void* block) {
  if (!block) return;
  --gCounters.liveBlocks;
  native::FreeGlobal(block);
}
void* AllocHeap(size_t size) {
  if (AllocationFails(size)) return nullptr;
  // malloc(0) may return nullptr; an empty table is still a successful allocation.
  void* block = std::malloc(size ? size : 1);
  if (block) ++gCounters.liveBlocks;
  return block;
}
void FreeHeap(void* block) {
  if (!block) return;
  --gCounters.liveBlocks;
  std::free(block);
}

FileHandle ParsePath(const char* path, OpenFileRecord& record) {
  return native::ParsePath(path, record);
}
FileHandle CreateParsedFile(const char* path, OpenFileRecord& record) {
  ++gCounters.opens;
  // Tests record.pathName, the name the native call opens, so ParsePath must have filled the
  // record first.
  if (gPlan.failOpenContaining && Contains(record.pathName, gPlan.failOpenContaining)) {
    record.errorCode = 5;  // access denied
    return kFileError;
  }
  const FileHandle file = native::CreateParsedFile(path, record);
  if (file != kFileError) ++gCounters.openFiles;
  return file;
}
MakeDirResult MakeDir(const char* path) { return native::MakeDir(path); }
uint32_t FileAttributes(const char* path) { return native::FileAttributes(path); }
void StampFileTimes(FileHandle file, uint16_t dosDate, uint16_t dosTime) {
  native::StampFileTimes(file, dosDate, dosTime);
}
bool RemoveFile(const char* path) { return native::RemoveFile(path); }
void OemToAnsiText(const char* source, char* destination) { native::OemToAnsiText(source, destination); }
void ShowMessageBox(const char* text, const char* caption) {
  // The plan's answerer goes first, then the installed handler; a real box appears only when
  // neither is set.
  if (gPlan.messageBoxAnswerer) {
    gPlan.messageBoxAnswerer(text, caption);
    return;
  }
  if (gUnexpectedMessageBox) {
    gUnexpectedMessageBox(text, caption);
    return;
  }
  native::ShowMessageBox(text, caption);
}
const char* NextChar(const char* p) { return native::NextChar(p); }
const char* PrevChar(const char* start, const char* p) { return native::PrevChar(start, p); }
uint32_t CurrentDirectory(char* buffer, uint32_t size) {
  return native::CurrentDirectory(buffer, size);
}
uint32_t WindowsDirectory(char* buffer, uint32_t size) {
  return native::WindowsDirectory(buffer, size);
}
uint32_t VersionWord() { return native::VersionWord(); }
bool StartProcess(const char* applicationName, char* commandLine, int showState) {
  return native::StartProcess(applicationName, commandLine, showState);
}
// On POSIX this also collects the ended child and forgets it, so later calls return true until
// another start.
bool ProcessHasEnded() { return native::ProcessHasEnded(); }
void TouchFile(const char* path) { native::TouchFile(path); }
void PeekMessages() { native::PeekMessages(); }
uint32_t Milliseconds() { return native::Milliseconds(); }

}  // namespace platform

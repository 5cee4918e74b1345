// The leftovers table and its removal. The table is fixed (no allocation, no lock): the
// handler may interrupt the run anywhere, even inside malloc.
#include "platform/leftovers.h"

#include <atomic>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#endif

namespace platform {
namespace {

constexpr int32_t kSlots = 256;
constexpr size_t kPathRoom = 4096;
// Folders below a noted tree are followed this deep; deeper ones stay (a run's temporary
// folders hold a disc's tree, a few levels).
constexpr int kMaxDepth = 24;

enum SlotState : int32_t { kFree = 0, kFilling = 1, kNoted = 2 };

struct Slot {
  std::atomic<int32_t> state{kFree};
  LeftoverKind kind = LeftoverKind::kFile;
  uint64_t order = 0;
  char path[kPathRoom] = {};
};

Slot gSlots[kSlots];
std::atomic<uint64_t> gOrder{0};

#ifdef _WIN32

bool IsDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Empties folder (whose path fills path[0, length)), through a buffer of kPathRoom.
void EmptyFolder(char* path, size_t length, int depth) {
  if (depth > kMaxDepth || length + 3 >= kPathRoom) return;
  std::memcpy(path + length, "\\*", 3);
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(path, &found);
  path[length] = '\0';
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (IsDots(found.cFileName)) continue;
    const size_t name = std::strlen(found.cFileName);
    if (length + 1 + name >= kPathRoom) continue;
    path[length] = '\\';
    std::memcpy(path + length + 1, found.cFileName, name + 1);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) EmptyFolder(path, length + 1 + name, depth + 1);
      RemoveDirectoryA(path);
    } else {
      SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(path);
    }
    path[length] = '\0';
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

void Remove(const Slot& slot) {
  char path[kPathRoom];
  std::memcpy(path, slot.path, kPathRoom);
  switch (slot.kind) {
    case LeftoverKind::kFile: DeleteFileA(path); break;
    case LeftoverKind::kEmptyFolder: RemoveDirectoryA(path); break;
    case LeftoverKind::kContents: EmptyFolder(path, std::strlen(path), 0); break;
    case LeftoverKind::kTree:
      EmptyFolder(path, std::strlen(path), 0);
      RemoveDirectoryA(path);
      break;
  }
}

#else

#ifdef __linux__
// The entries of the open folder fd removed, through getdents64 itself: opendir and
// readdir may allocate, which a signal handler must not.
struct LinuxDirent64 {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

void EmptyFolderAt(int fd, int depth) {
  if (depth > kMaxDepth) return;
  alignas(8) char buffer[2048];
  // Removing entries while reading the folder may hide others from this pass: passes
  // repeat until one removes nothing.
  for (bool removed = true; removed;) {
    removed = false;
    lseek(fd, 0, SEEK_SET);
    for (;;) {
      const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
        at += entry->reclen;
        const char* name = entry->name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (unlinkat(fd, name, 0) == 0) {
          removed = true;
          continue;
        }
        const int folder = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) continue;
        EmptyFolderAt(folder, depth + 1);
        close(folder);
        if (unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
  }
}

void EmptyFolder(const char* path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  EmptyFolderAt(fd, 0);
  close(fd);
}
#else
void EmptyFolder(const char*) {}  // without a signal-safe way to read a folder
#endif

void Remove(const Slot& slot) {
  switch (slot.kind) {
    case LeftoverKind::kFile: unlink(slot.path); break;
    case LeftoverKind::kEmptyFolder: rmdir(slot.path); break;
    case LeftoverKind::kContents: EmptyFolder(slot.path); break;
    case LeftoverKind::kTree:
      // A link in the tree's place is not followed: only the link goes.
      if (unlink(slot.path) == 0) break;
      EmptyFolder(slot.path);
      rmdir(slot.path);
      break;
  }
}

#endif

}  // namespace

int32_t NoteLeftover(const char* path, LeftoverKind kind) {
  const size_t length = std::strlen(path);
  if (length == 0 || length >= kPathRoom) return -1;
  for (int32_t i = 0; i < kSlots; ++i) {
    int32_t expected = kFree;
    if (!gSlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    Slot& slot = gSlots[i];
    std::memcpy(slot.path, path, length + 1);
    slot.kind = kind;
    slot.order = ++gOrder;
    slot.state.store(kNoted);
    return i;
  }
  return -1;
}

void ForgetLeftover(int32_t handle) {
  if (handle >= 0 && handle < kSlots) gSlots[handle].state.store(kFree);
}

void RemoveLeftovers() {
  // The latest first; each slot is taken once (its order cleared by the state it is
  // given), so a handler that runs twice does no harm.
  for (;;) {
    int32_t latest = -1;
    for (int32_t i = 0; i < kSlots; ++i)
      if (gSlots[i].state.load() == kNoted && (latest < 0 || gSlots[i].order > gSlots[latest].order)) latest = i;
    if (latest < 0) return;
    int32_t expected = kNoted;
    if (!gSlots[latest].state.compare_exchange_strong(expected, kFilling)) continue;
    Remove(gSlots[latest]);
    gSlots[latest].state.store(kFree);
  }
}

#ifdef _WIN32
StopSignalsHeld::StopSignalsHeld() = default;
StopSignalsHeld::~StopSignalsHeld() = default;
#else
StopSignalsHeld::StopSignalsHeld() : saved_{} {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, stop);
  sigprocmask(SIG_BLOCK, &stops, &saved_);
}

StopSignalsHeld::~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
#endif

}  // namespace platform

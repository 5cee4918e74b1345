// What a run has on disk that must not outlive it: temporary files and folders, and
// outputs not yet complete. They are noted in a fixed table that a stop signal's handler
// can empty with async-signal-safe calls alone (unlink, rmdir, and reading a folder with
// the system call itself), so that even an immediate exit (a second Ctrl-C) leaves
// nothing behind. Paths are in the system's form and are kept as given: a relative path
// is only right while the working folder stays the same (it does in these programs).
#pragma once

#include <cstdint>

#ifndef _WIN32
#include <signal.h>
#endif

namespace platform {

enum class LeftoverKind : int32_t {
  kFile,         // a file: unlinked
  kTree,         // a folder and everything in it
  kContents,     // everything inside a folder, the folder itself kept
  kEmptyFolder,  // a folder, removed only while it is empty
};

// Notes path; the handle for ForgetLeftover, or -1 when the table is full or the path too
// long (it then stays behind if the run is ended at once). Note a place only once this run
// has made it, or while no one else can have: whatever is there at an abrupt end goes.
int32_t NoteLeftover(const char* path, LeftoverKind kind);
// The place is kept (renamed into place, handed on) or removed by the run itself.
void ForgetLeftover(int32_t handle);

// Removes every noted place, the latest noted first (a file before the folder made for
// it). Async-signal-safe on POSIX; on Win32 it runs on the console's control thread.
void RemoveLeftovers();

// While one lives, the stop signals wait (POSIX), so that a place made and its note are
// one step for the handler. Nothing on Win32, where the handler is another thread.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

#ifndef _WIN32
 private:
  sigset_t saved_;  // the signal mask before
#endif
};

}  // namespace platform

// The bootstrapper's whole job apart from its window: work out the source and Windows
// directories, extract the installer (and on the NT family two run-time libraries) from
// "install.q" through ExtractNamedFile, start the installer, and delete its file once it
// has ended. Builds without the windowing layer, so it also runs on Linux over a fake.
#pragma once

#include <cstdint>

// Each field holds at most 255 characters and its NUL. A text that would be longer is
// left empty, and every step that needs an empty field does nothing (see the .cpp), so a
// truncated path never names a different file or program.
inline constexpr uint32_t kPathFieldSize = 256;

struct BootstrapPaths {
  char sourceDir[kPathFieldSize];      // current directory, one trailing '\' removed
  char windowsDir[kPathFieldSize];     // as the system gives it, unchanged
  char systemDir[kPathFieldSize];      // windowsDir + "\system32"
  char installerPath[kPathFieldSize];  // windowsDir + "\install.exe"
  char archivePath[kPathFieldSize];    // sourceDir + "\install.q"
  char commandLine[kPathFieldSize];    // installerPath + " " + sourceDir, unquoted
};

// Filled once by BuildBootstrapPaths; lives until the process ends.
extern BootstrapPaths bootstrapPaths;

// The operations the sequence reaches the system through. They default to the platform
// layer and the archive reader; the unit tests swap in a recording fake. Nothing else
// changes this table.
struct SequencePlatform {
  uint32_t (*currentDirectory)(char* buffer, uint32_t size);
  uint32_t (*windowsDirectory)(char* buffer, uint32_t size);
  uint32_t (*versionWord)();
  int32_t (*extractNamedFile)(const char* archivePath, const char* destDir,
                              const char* fileName);
  bool (*startProcess)(const char* applicationName, char* commandLine, int showState);
  bool (*processHasEnded)();
  void (*touchFile)(const char* path);
  bool (*removeFile)(const char* path);
  void (*peekMessages)();
  uint32_t (*milliseconds)();
};
extern SequencePlatform sequencePlatform;
SequencePlatform DefaultSequencePlatform();

// SW_SHOW: the installer's window state, whatever state the bootstrapper received.
inline constexpr int kInstallerShowState = 5;

// The process's exit codes. 1 tells a calling script that nothing was installed; the
// reasons (no archive, a damaged one, a path too long) all end in the same place: the
// installer could not be started.
inline constexpr int kExitInstallerStarted = 0;
inline constexpr int kExitInstallerNotStarted = 1;

// Once the installer's process has ended, its file can normally be deleted at the very
// next attempt. Deletion may still fail for a moment while a virus scanner or indexer
// opens the new file, or for ever when the Windows directory cannot be written. The
// attempts go on back to back for this long after the end was seen, then the wait gives
// up. It is a time and not a number of attempts because an attempt (DeleteFileA plus
// PeekMessageA) takes anything from a few microseconds on a fast machine to milliseconds
// under emulation: a count that gives a scanner seconds on one machine gives it a
// fraction of a second on another.
inline constexpr uint32_t kDeleteWaitAfterInstallerEndedMs = 5000;

// Fills bootstrapPaths from the current and the Windows directory.
void BuildBootstrapPaths();
// Removes one trailing backslash in place; looks at the last byte only.
void StripTrailingBackslash(char* text);
// True when the top bit of the version word is clear.
bool IsWindowsNtFamily();
// "mfc30.dll", then "msvcrt20.dll" into systemDir.
void ExtractSystemLibraries();
// "install.exe", then "qxuninst.exe" into windowsDir.
void ExtractInstallerFiles();
// Starts installerPath as the program, with commandLine as its command line. True when
// the system started it.
bool StartInstaller(const char* installerPath, char* commandLine, int showState);
// Deletes the file at path, retrying without pause while the installer runs it, with one
// message peek after every attempt. True once deleted; false when path is empty or the
// file still could not be deleted kDeleteWaitAfterInstallerEndedMs after the installer
// was seen to have ended.
bool WaitAndDeleteInstaller(const char* path);
// Paths, extractions (every step runs whatever the earlier ones gave), start of the
// installer. True when the installer was started.
bool InstallSequence();

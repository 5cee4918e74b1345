// The install sequence between the start screen and the wait: paths, the extractions in
// their fixed order, the start of the installer, and the wait that deletes the
// installer's file. Every system call goes through sequencePlatform.
#include "app/install_sequence.h"

#include <cstring>

#include "app/setup_contract.h"
#include "archive/archive_reader.h"
#include "platform/platform.h"

BootstrapPaths bootstrapPaths;

SequencePlatform DefaultSequencePlatform() {
  return SequencePlatform{
      platform::CurrentDirectory, platform::WindowsDirectory, platform::VersionWord,
      ExtractNamedFile,           platform::StartProcess,     platform::ProcessHasEnded,
      platform::TouchFile,        platform::RemoveFile,       platform::PeekMessages,
      platform::Milliseconds,
  };
}

SequencePlatform sequencePlatform = DefaultSequencePlatform();

namespace {

// The current directory is taken only up to 254 characters, so that a drive root
// ("A:\") keeps room for its NUL even before its backslash is removed.
constexpr uint32_t kMaxSourceDirLength = 254;
// GetWindowsDirectoryA is asked with 255 characters, NUL included.
constexpr uint32_t kWindowsDirBufferSize = 255;

// field = first + second + third when the whole fits with its NUL; otherwise field is
// left empty.
void Compose(char (&field)[kPathFieldSize], const char* first, const char* second,
             const char* third = "") {
  const size_t a = std::strlen(first);
  const size_t b = std::strlen(second);
  const size_t c = std::strlen(third);
  field[0] = '\0';
  if (a + b + c >= kPathFieldSize) return;
  std::memcpy(field, first, a);
  std::memcpy(field + a, second, b);
  std::memcpy(field + a + b, third, c + 1);
}

// A directory query's result (length without NUL, or the size needed, or 0) accepted
// only when the text is there and at most maxLength long; otherwise field is emptied, so
// a failed or too-small call never leaves half a path behind.
void KeepIfWithin(char (&field)[kPathFieldSize], uint32_t result, uint32_t maxLength) {
  if (result == 0 || result > maxLength) field[0] = '\0';
}

void ReadSourceDir(char (&field)[kPathFieldSize]) {
  field[0] = '\0';
  KeepIfWithin(field, sequencePlatform.currentDirectory(field, kPathFieldSize),
               kMaxSourceDirLength);
}

void ReadWindowsDir(char (&field)[kPathFieldSize]) {
  field[0] = '\0';
  KeepIfWithin(field, sequencePlatform.windowsDirectory(field, kWindowsDirBufferSize),
               kWindowsDirBufferSize - 1);
}

// An extraction needs a named archive and a destination: an empty destination would
// put the file into the root of the current drive.
void ExtractInto(const char* destDir, const char* fileName) {
  const BootstrapPaths& paths = bootstrapPaths;
  if (paths.archivePath[0] == '\0' || destDir[0] == '\0') return;
  sequencePlatform.extractNamedFile(paths.archivePath, destDir, fileName);
}

}  // namespace

void StripTrailingBackslash(char* text) {
  const size_t length = std::strlen(text);
  if (length > 0 && text[length - 1] == '\\') text[length - 1] = '\0';
}

void BuildBootstrapPaths() {
  BootstrapPaths& paths = bootstrapPaths;
  ReadSourceDir(paths.sourceDir);
  StripTrailingBackslash(paths.sourceDir);
  ReadWindowsDir(paths.windowsDir);
  paths.systemDir[0] = '\0';
  paths.installerPath[0] = '\0';
  paths.commandLine[0] = '\0';
  // Without a Windows directory the composed paths would name the current drive's root,
  // so they stay empty.
  if (paths.windowsDir[0] != '\0') {
    Compose(paths.systemDir, paths.windowsDir, "\\system32");
    Compose(paths.installerPath, paths.windowsDir, "\\", kBootstrapNames[kFirstInstallerName]);
  }
  if (paths.installerPath[0] != '\0')
    Compose(paths.commandLine, paths.installerPath, " ", paths.sourceDir);
  Compose(paths.archivePath, paths.sourceDir, "\\", kSetupArchiveName);
}

bool IsWindowsNtFamily() { return (sequencePlatform.versionWord() & 0x80000000u) == 0; }

void ExtractSystemLibraries() {
  ExtractInto(bootstrapPaths.systemDir, kBootstrapNames[0]);
  ExtractInto(bootstrapPaths.systemDir, kBootstrapNames[1]);
}

void ExtractInstallerFiles() {
  // An installer whose path does not fit its field could be neither started nor
  // deleted again; it is not unpacked at all.
  if (bootstrapPaths.installerPath[0] == '\0') return;
  ExtractInto(bootstrapPaths.windowsDir, kBootstrapNames[kFirstInstallerName]);
  ExtractInto(bootstrapPaths.windowsDir, kBootstrapNames[kFirstInstallerName + 1]);
}

bool StartInstaller(const char* installerPath, char* commandLine, int showState) {
  // Naming the program explicitly means a blank in the Windows directory can never make
  // the system start "C:\Program.exe" or the like; the installer still sees the command
  // line exactly as composed.
  if (installerPath[0] == '\0' || commandLine[0] == '\0') return false;
  return sequencePlatform.startProcess(installerPath, commandLine, showState);
}

bool WaitAndDeleteInstaller(const char* path) {
  if (path[0] == '\0') return false;
  // Make sure there is a file to delete, so the loop ends even when nothing was unpacked.
  sequencePlatform.touchFile(path);
  bool ended = false;
  uint32_t endedAt = 0;
  for (;;) {
    const bool deleted = sequencePlatform.removeFile(path);
    sequencePlatform.peekMessages();
    if (deleted) return true;
    if (!ended) {
      ended = sequencePlatform.processHasEnded();
      if (ended) endedAt = sequencePlatform.milliseconds();
    } else if (sequencePlatform.milliseconds() - endedAt >= kDeleteWaitAfterInstallerEndedMs) {
      // Unsigned difference: right across the tick counter's wrap as well.
      return false;
    }
  }
}

bool InstallSequence() {
  BuildBootstrapPaths();
  if (IsWindowsNtFamily()) ExtractSystemLibraries();
  ExtractInstallerFiles();
  return StartInstaller(bootstrapPaths.installerPath, bootstrapPaths.commandLine,
                        kInstallerShowState);
}

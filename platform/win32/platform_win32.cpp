// Win32 services under the platform layer: the real KERNEL32 and USER32 calls that the
// reader, the decoder and the bootstrapper are specified against.
#include <windows.h>

#include <direct.h>
#include <errno.h>

#include "platform/native.h"

namespace platform::native {
namespace {
// The process started by StartProcess, kept so that callers can tell when it has ended.
HANDLE gStartedProcess = nullptr;
}  // namespace

FileHandle OpenForReading(const char* path) {
  return _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
}

int32_t ReadBytes(FileHandle file, void* buffer, uint32_t count) {
  const UINT n = _lread(file, buffer, count);
  return n == static_cast<UINT>(HFILE_ERROR) ? kFileError : static_cast<int32_t>(n);
}

void CloseFile(FileHandle file) { _lclose(file); }

int32_t WriteBytes(FileHandle file, const void* data, int32_t count) {
  return _hwrite(file, static_cast<LPCCH>(data), count);
}

// An HFILE is the file's HANDLE in 32-bit Windows, so _hwrite, _lclose and SetFileTime all
// take what CreateFileA returns.
FileHandle CreateNewFile(const char* path) {
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? kFileError
                                      : static_cast<FileHandle>(reinterpret_cast<INT_PTR>(file));
}

FileHandle StandardOutput() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  return (out == nullptr || out == INVALID_HANDLE_VALUE)
             ? kFileError
             : static_cast<FileHandle>(reinterpret_cast<INT_PTR>(out));
}

void* AllocLocal(uint32_t size) { return LocalAlloc(LMEM_FIXED, size); }
void FreeLocal(void* block) { LocalFree(block); }
void* AllocGlobal(uint32_t size) { return GlobalAlloc(GMEM_ZEROINIT, size); }
void FreeGlobal(void* block) { GlobalFree(block); }

static_assert(sizeof(OFSTRUCT::szPathName) == kMaxParsedPath, "OFS_MAXPATHNAME");

// One system record per call site; our record mirrors the two members the callers use.
static OFSTRUCT gRecord;

FileHandle ParsePath(const char* path, OpenFileRecord& record) {
  const HFILE result = OpenFile(path, &gRecord, OF_PARSE);
  CopyMemory(record.pathName, gRecord.szPathName, sizeof record.pathName);
  record.errorCode = gRecord.nErrCode;
  return result == HFILE_ERROR ? kFileError : 0;
}

FileHandle CreateParsedFile(const char* path, OpenFileRecord& record) {
  CopyMemory(gRecord.szPathName, record.pathName, sizeof record.pathName);
  const HFILE result = OpenFile(path, &gRecord, OF_REOPEN | OF_CREATE);
  record.errorCode = gRecord.nErrCode;
  return result == HFILE_ERROR ? kFileError : result;
}

MakeDirResult MakeDir(const char* path) {
  if (_mkdir(path) == 0) return MakeDirResult::kCreated;
  if (errno == EACCES) return MakeDirResult::kAccessDenied;
  if (errno == EEXIST) return MakeDirResult::kAlreadyExists;
  return MakeDirResult::kFailed;
}

uint32_t FileAttributes(const char* path) { return GetFileAttributesA(path); }

void StampFileTimes(FileHandle file, uint16_t dosDate, uint16_t dosTime) {
  FILETIME time;
  // The conversion refuses fields outside the calendar (date 0, month 13, hour 24 ...)
  // and then writes nothing into time: stamping it would give the file whatever the
  // stack held. The file keeps the time it was created with instead.
  if (!DosDateTimeToFileTime(dosDate, dosTime, &time)) return;
  SetFileTime(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file)), &time, &time, &time);
}

bool RemoveFile(const char* path) { return DeleteFileA(path) != FALSE; }

void OemToAnsiText(const char* source, char* destination) { OemToCharA(source, destination); }

void ShowMessageBox(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

const char* NextChar(const char* p) { return CharNextA(p); }
const char* PrevChar(const char* start, const char* p) { return CharPrevA(start, p); }

uint32_t CurrentDirectory(char* buffer, uint32_t size) {
  return GetCurrentDirectoryA(size, buffer);
}
uint32_t WindowsDirectory(char* buffer, uint32_t size) {
  return GetWindowsDirectoryA(buffer, size);
}
uint32_t VersionWord() { return GetVersion(); }

bool StartProcess(const char* applicationName, char* commandLine, int showState) {
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = 68;  // the size of STARTUPINFOA on 32-bit Windows
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(showState);
  PROCESS_INFORMATION info;
  ZeroMemory(&info, sizeof info);
  const BOOL started =
      CreateProcessA(applicationName, commandLine, nullptr, nullptr, FALSE,
                     CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                     &startup, &info);
  if (!started) return false;
  gStartedProcess = info.hProcess;
  return true;
}

bool ProcessHasEnded() {
  return gStartedProcess == nullptr || WaitForSingleObject(gStartedProcess, 0) == WAIT_OBJECT_0;
}

void TouchFile(const char* path) {
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

void PeekMessages() {
  MSG message;
  PeekMessageA(&message, nullptr, 0, 100, PM_NOREMOVE);
}

// GetTickCount64 would not wrap, but Windows before Vista lacks it; callers subtract.
uint32_t Milliseconds() { return GetTickCount(); }

}  // namespace platform::native

// The narrow set of operating-system services the reader, the decoder and the bootstrapper
// use. The Win32 build calls the real KERNEL32/USER32 functions named beside each
// operation; the POSIX build is our own layer that gives the same results, so the logic
// above runs and is tested on Linux. Every call passes through the fault-injection layer
// (platform/faults.h), which tests use to make allocations, opens, reads and writes fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A file handle as _lopen and OpenFile return it (HFILE): kFileError (-1) means no file.
using FileHandle = int32_t;
inline constexpr FileHandle kFileError = -1;

// ---- Volume input (_lopen, _lread, _lclose) -------------------------------------------
// Opens for reading, letting others read but not write (OF_READ | OF_SHARE_DENY_WRITE).
FileHandle OpenForReading(const char* path);
// Reads up to count bytes; the number read (0 at the end of the file) or kFileError.
int32_t ReadBytes(FileHandle file, void* buffer, uint32_t count);
void CloseFile(FileHandle file);

// ---- Output spans (_hwrite) -------------------------------------------------------------
// Writes count bytes; the number written, or -1. Fewer than count means the disk is full.
int32_t WriteBytes(FileHandle file, const void* data, int32_t count);

// ---- Files of the command-line tool ------------------------------------------------------
// Creates a new file for writing and fails when anything exists under path
// (CreateFileA with CREATE_NEW), so that a temporary name never replaces a file.
// Returns the handle (usable with WriteBytes, StampFileTimes and CloseFile) or kFileError.
FileHandle CreateNewFile(const char* path);
// The process's standard output as a handle for WriteBytes (GetStdHandle); never closed.
FileHandle StandardOutput();

// ---- Memory ---------------------------------------------------------------------------
// Three pools, as the callers name them: fixed local memory for the input buffer
// (LocalAlloc LMEM_FIXED), global memory for the decoder window (GlobalAlloc
// GMEM_ZEROINIT: cleared, by the system, which hands out fresh pages already zeroed, so
// that a window is only ever touched where it is used), and the C run-time heap for the
// file table and its texts. Each returns nullptr when the memory cannot be had.
void* AllocLocal(uint32_t size);
void FreeLocal(void* block);
void* AllocGlobal(uint32_t size);
void FreeGlobal(void* block);
void* AllocHeap(size_t size);
void FreeHeap(void* block);

// ---- Output files (OpenFile and friends) ------------------------------------------------
// The members of the system's open-file record (OFSTRUCT) that the callers use.
inline constexpr int kMaxParsedPath = 128;  // OFS_MAXPATHNAME, NUL included
struct OpenFileRecord {
  char pathName[kMaxParsedPath];  // full path from ParsePath, OEM code page
  uint16_t errorCode;             // error of the last failed call (nErrCode)
};
// OpenFile(path, record, OF_PARSE): fills record.pathName with the full path, opens
// nothing. Returns 0, or kFileError with record.errorCode set.
FileHandle ParsePath(const char* path, OpenFileRecord& record);
// OpenFile(path, record, OF_REOPEN | OF_CREATE): creates, or truncates, the file named by
// record.pathName (not by path). Returns the handle, or kFileError with errorCode set.
FileHandle CreateParsedFile(const char* path, OpenFileRecord& record);

enum class MakeDirResult { kCreated, kAccessDenied, kAlreadyExists, kFailed };
// The C run-time's directory creation (CreateDirectoryA underneath), its error sorted the
// way the run-time's errno reports it: EACCES, EEXIST or anything else.
MakeDirResult MakeDir(const char* path);
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;  // INVALID_FILE_ATTRIBUTES
inline constexpr uint32_t kAttributeDirectory = 0x10;          // FILE_ATTRIBUTE_DIRECTORY
uint32_t FileAttributes(const char* path);                     // GetFileAttributesA
// DosDateTimeToFileTime, then SetFileTime with that value as creation, access and write
// time. No conversion between local time and UTC. Fields the conversion refuses (outside
// the calendar) leave the file's times as they are; other failures are ignored.
void StampFileTimes(FileHandle file, uint16_t dosDate, uint16_t dosTime);
bool RemoveFile(const char* path);                             // DeleteFileA
void OemToAnsiText(const char* source, char* destination);         // OemToCharA
// MessageBoxA(no owner, text, caption, MB_OK); waits until it is closed. The POSIX layer
// writes "caption: text" to standard error. Tests install an answerer (faults.h).
void ShowMessageBox(const char* text, const char* caption);

// ---- Characters (CharNextA, CharPrevA) --------------------------------------------------
// Step by whole characters of the ANSI code page, so that the second byte of a double-byte
// character is never taken for a separator. NextChar stays on the NUL; PrevChar stays on
// start.
const char* NextChar(const char* p);
const char* PrevChar(const char* start, const char* p);

// ---- Process services of the bootstrapper -------------------------------------------------
// GetCurrentDirectoryA: the length without NUL, the size needed (NUL included) when the
// buffer is too small, or 0 on failure.
uint32_t CurrentDirectory(char* buffer, uint32_t size);
// GetWindowsDirectoryA, same result convention.
uint32_t WindowsDirectory(char* buffer, uint32_t size);
// GetVersion: top bit clear on the Windows NT family.
uint32_t VersionWord();
// CreateProcessA(applicationName, commandLine, ..., CREATE_NEW_PROCESS_GROUP |
// NORMAL_PRIORITY_CLASS, ..., STARTF_USESHOWWINDOW with showState). True when started;
// the process and thread handles are kept by the layer (see ProcessHasEnded).
bool StartProcess(const char* applicationName, char* commandLine, int showState);
// True when the last process started by StartProcess has ended (or none was started).
bool ProcessHasEnded();
// CreateFileA(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS,
// FILE_ATTRIBUTE_NORMAL), then CloseHandle. Failure is ignored.
void TouchFile(const char* path);
// PeekMessageA(no window, 0, 100, PM_NOREMOVE): lets sent messages reach their windows.
void PeekMessages();
// GetTickCount: milliseconds since some fixed moment, wrapping after 2^32 (49.7 days);
// only differences of two readings (unsigned, so across the wrap) mean anything.
uint32_t Milliseconds();

}  // namespace platform

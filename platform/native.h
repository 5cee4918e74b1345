// The real services under the platform layer: implemented once for Win32
// (platform/win32) and once for POSIX (platform/posix). platform.cpp wraps each with the
// fault-injection checks; nothing else calls these directly.
#pragma once

#include "platform/platform.h"

namespace platform::native {

FileHandle OpenForReading(const char* path);
int32_t ReadBytes(FileHandle file, void* buffer, uint32_t count);
void CloseFile(FileHandle file);
int32_t WriteBytes(FileHandle file, const void* data, int32_t count);
FileHandle CreateNewFile(const char* path);
FileHandle StandardOutput();
void* AllocLocal(uint32_t size);
void FreeLocal(void* block);
void* AllocGlobal(uint32_t size);
void FreeGlobal(void* block);
FileHandle ParsePath(const char* path, OpenFileRecord& record);
FileHandle CreateParsedFile(const char* path, OpenFileRecord& record);
MakeDirResult MakeDir(const char* path);
uint32_t FileAttributes(const char* path);
void StampFileTimes(FileHandle file, uint16_t dosDate, uint16_t dosTime);
bool RemoveFile(const char* path);
void OemToAnsiText(const char* source, char* destination);
void ShowMessageBox(const char* text, const char* caption);
const char* NextChar(const char* p);
const char* PrevChar(const char* start, const char* p);
uint32_t CurrentDirectory(char* buffer, uint32_t size);
uint32_t WindowsDirectory(char* buffer, uint32_t size);
uint32_t VersionWord();
bool StartProcess(const char* applicationName, char* commandLine, int showState);
bool ProcessHasEnded();
void TouchFile(const char* path);
void PeekMessages();
uint32_t Milliseconds();

}  // namespace platform::native

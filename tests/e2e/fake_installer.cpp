// A stand-in for the real installer in the end-to-end tests: packed into the archive as
// "install.exe", started by setup.exe. It writes what it was given into
// installer-record.txt next to itself, stays running for a few seconds (while setup.exe
// keeps trying to delete its file), notes whether its file was still there, and exits.
#include <windows.h>

#include <cstring>

namespace {

// Long enough for setup.exe to make many deletion attempts while we run, even under an
// emulated Wine; short enough to keep the tests quick.
constexpr DWORD kStayMilliseconds = 3000;

void Append(const char* path, const char* text) {
  const HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
  CloseHandle(file);
}

void AppendLine(const char* path, const char* key, const char* value) {
  Append(path, key);
  Append(path, "=");
  Append(path, value);
  Append(path, "\r\n");
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 2;
  char record[MAX_PATH + 32];
  std::strcpy(record, self);
  char* name = std::strrchr(record, '\\');
  std::strcpy(name != nullptr ? name + 1 : record, "installer-record.txt");

  char directory[MAX_PATH];
  if (GetCurrentDirectoryA(MAX_PATH, directory) == 0) directory[0] = '\0';
  STARTUPINFOA startup;
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  char showState[16] = "default";
  if (startup.dwFlags & STARTF_USESHOWWINDOW) wsprintfA(showState, "%u", startup.wShowWindow);

  AppendLine(record, "program", self);
  AppendLine(record, "commandLine", GetCommandLineA());
  AppendLine(record, "currentDirectory", directory);
  AppendLine(record, "showState", showState);
  Sleep(kStayMilliseconds);
  const bool present = GetFileAttributesA(self) != INVALID_FILE_ATTRIBUTES;
  AppendLine(record, "presentAtEnd", present ? "yes" : "no");
  AppendLine(record, "ended", "yes");
  return 0;
}

// A stand-in for the real installer in the end-to-end tests: packed into the archive as
// "install.exe", started by setup.exe. It writes what it was given into
// installer-record.txt next to itself, stays running for a few seconds (while setup.exe
// keeps trying to delete its file), notes whether its file was still there, and exits.
//
// With QSETUP_E2E_HOLD_MS=n in its environment it also plays a virus scanner: it starts
// itself a second time ("--hold n pid"), as a holder that opens the file without sharing
// deletion, waits for the installer to end, keeps the file open n milliseconds longer
// and exits (its own run of the file ends with it). Both note their moments in
// installer-hold.txt as milliseconds since 1970: "endedAt" just before the installer
// ends, "releasedAt" just before the holder lets go.
#include <windows.h>

#include <cstdlib>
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

// The file called name in the folder of the program file self.
void Beside(const char* self, const char* name, char (&path)[MAX_PATH + 32]) {
  std::strcpy(path, self);
  char* slash = std::strrchr(path, '\\');
  std::strcpy(slash != nullptr ? slash + 1 : path, name);
}

// Now, in milliseconds since 1970 (the test compares it with the Linux clock).
void AppendNow(const char* path, const char* key) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  ULONGLONG milliseconds = (ticks - 116444736000000000ull) / 10000;
  char text[24];
  char* digit = text + sizeof text - 1;
  *digit = '\0';
  do {
    *--digit = static_cast<char>('0' + milliseconds % 10);
    milliseconds /= 10;
  } while (milliseconds != 0);
  AppendLine(path, key, digit);
}

constexpr char kHoldingEvent[] = "qsetup-e2e-installer-held";

// The holder: "--hold n pid". Opens the program file so that it cannot be deleted, says
// so, and lets go n milliseconds after the process pid has ended.
int Hold(const char* self, const char* arguments) {
  char* rest = nullptr;
  const unsigned long milliseconds = std::strtoul(arguments, &rest, 10);
  const unsigned long pid = std::strtoul(rest, nullptr, 10);
  const HANDLE installer = OpenProcess(SYNCHRONIZE, FALSE, pid);
  const HANDLE file = CreateFileA(self, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE holding = OpenEventA(EVENT_MODIFY_STATE, FALSE, kHoldingEvent);
  if (installer == nullptr || file == INVALID_HANDLE_VALUE || holding == nullptr) return 3;
  SetEvent(holding);
  WaitForSingleObject(installer, INFINITE);
  Sleep(milliseconds);
  char record[MAX_PATH + 32];
  Beside(self, "installer-hold.txt", record);
  AppendNow(record, "releasedAt");
  CloseHandle(file);
  return 0;
}

// Starts the holder and waits until it holds the file.
void StartHolder(const char* self, const char* milliseconds) {
  const HANDLE holding = CreateEventA(nullptr, TRUE, FALSE, kHoldingEvent);
  char commandLine[MAX_PATH + 64];
  wsprintfA(commandLine, "\"%s\" --hold %s %lu", self, milliseconds, GetCurrentProcessId());
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  if (holding == nullptr || !CreateProcessA(self, commandLine, nullptr, nullptr, FALSE, 0,
                                            nullptr, nullptr, &startup, &info))
    return;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  // A process start takes seconds under emulation.
  WaitForSingleObject(holding, 120000);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 2;
  const char* holdArguments = std::strstr(GetCommandLineA(), " --hold ");
  if (holdArguments != nullptr) return Hold(self, holdArguments + 8);
  char record[MAX_PATH + 32];
  Beside(self, "installer-record.txt", record);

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
  char holdMilliseconds[16];
  const DWORD holdLength = GetEnvironmentVariableA("QSETUP_E2E_HOLD_MS", holdMilliseconds,
                                                   sizeof holdMilliseconds);
  const bool hold = holdLength > 0 && holdLength < sizeof holdMilliseconds;
  if (hold) StartHolder(self, holdMilliseconds);
  Sleep(kStayMilliseconds);
  const bool present = GetFileAttributesA(self) != INVALID_FILE_ATTRIBUTES;
  AppendLine(record, "presentAtEnd", present ? "yes" : "no");
  AppendLine(record, "ended", "yes");
  if (hold) {
    char holdRecord[MAX_PATH + 32];
    Beside(self, "installer-hold.txt", holdRecord);
    AppendNow(holdRecord, "endedAt");
  }
  return 0;
}

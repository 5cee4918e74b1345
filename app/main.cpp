// setup.exe's entry function: lock the DLL search to the system directory, show the
// start screen, run the install sequence, hide the screen, wait for the installer and
// delete its file. There is no message loop; the command line is ignored.
#include <windows.h>

#include "app/install_sequence.h"
#include "app/start_screen.h"

namespace {

// From Windows 8, and Windows 7 / Vista / Server 2008 with update KB2533623.
constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
using SetDllDirectoryFn = BOOL(WINAPI*)(LPCSTR);

// A setup program is usually started from a download folder or a medium that others can
// write to; a DLL placed there (version.dll, dwmapi.dll ...) would otherwise be loaded
// by a system DLL that asks for it by name. The static imports are all system DLLs on
// the known-DLL list, so restricting the search before anything else loads a DLL covers
// the rest. Both functions are looked up because older systems lack them; where
// neither exists there is nothing more to do.
void RestrictDllSearch() {
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  const auto setDefaultDirectories = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefaultDirectories != nullptr) setDefaultDirectories(kSearchSystem32);
  // Windows XP SP1 and later: takes the current directory out of the search order.
  const auto setDllDirectory = reinterpret_cast<SetDllDirectoryFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  if (setDllDirectory != nullptr) setDllDirectory("");
}

// The state in which whoever started us asked for the first window, as the C run-time
// would also pass it to WinMain; read here so the rule does not hang on the run-time.
int StartupShowState() {
  STARTUPINFOA startup;
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  return (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow
                                                       : SW_SHOWDEFAULT;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RestrictDllSearch();
  const HWND startScreen = ShowStartScreen(GetModuleHandleA(nullptr), StartupShowState());
  const bool started = InstallSequence();
  HideStartScreen(startScreen);
  WaitAndDeleteInstaller(bootstrapPaths.installerPath);
  return started ? kExitInstallerStarted : kExitInstallerNotStarted;
}

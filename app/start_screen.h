// The start screen: a small white captionless window, centred on the primary screen,
// showing the product logo, the maker's logo and "Please wait ..." while the install
// sequence runs. Win32 only; the install sequence does not depend on it.
#pragma once

#include <windows.h>

// Registers the class, creates the window, loads the two logos, shows the window in
// showState and paints it before returning. Returns the window (null when it could not
// be created; the program goes on without a start screen then).
HWND ShowStartScreen(HINSTANCE instance, int showState);
// Hides the window; it is never destroyed.
void HideStartScreen(HWND window);
LRESULT CALLBACK StartScreenProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PaintStartScreen(HWND window);

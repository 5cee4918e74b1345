// The start screen's class, window and painting. The program has no message loop, so the
// window procedure runs only inside the platform calls that send it messages: window
// creation, ShowWindow, UpdateWindow, a message box's modal loop and the wait's peeks.
#include "app/start_screen.h"

#include "app/setup_contract.h"

namespace {

constexpr char kClassName[] = "StartScreen";

// Every size and position below is in pixels at 96 DPI (100 % in the display settings).
// At another setting the system font that draws the text grows with the DPI, so the
// whole layout is scaled by the screen's DPI / 96 (Scaled), the logos included; at 96
// DPI everything is drawn exactly as given here.
constexpr int kDesignDpi = 96;

// The window, frame included, and where its content goes in client coordinates.
constexpr int kWindowWidth = 180;
constexpr int kWindowHeight = 150;
constexpr int kProductLogoTop = 90;
// The maker's logo's last column and row (white) are left out: 72 x 84 of its 73 x 85.
constexpr int kMakerLogoDrawnWidth = kMakerLogoWidth - 1;
constexpr int kMakerLogoDrawnHeight = kMakerLogoHeight - 1;
constexpr int kMakerLogoLeft = 5;
constexpr int kMakerLogoTop = 5;
// The text starts inside the maker's logo's white right margin and is drawn over it.
constexpr int kTextLeft = 70;
constexpr int kTextTop = 5;

// Loaded once, before the window is shown; they live until the process ends.
HBITMAP productLogo = nullptr;
HBITMAP makerLogo = nullptr;
// The screen's DPI, read once before the window is made; the paint uses the same value
// as the window's size.
int layoutDpi = kDesignDpi;

// Declared DPI-aware (setup.manifest), the program is told the real DPI by Vista and
// later, which then leave the window as drawn; Windows 95 to XP always tell it, and
// never stretch a window.
int ScreenDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDesignDpi;
}

// pixels at 96 DPI, in pixels at layoutDpi, rounded to the nearest.
int Scaled(int pixels) { return MulDiv(pixels, layoutDpi, kDesignDpi); }

void RegisterStartScreenClass(HINSTANCE instance) {
  WNDCLASSA windowClass = {};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = StartScreenProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_WAIT);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = kClassName;
  // A failed registration only means no start screen; the install runs all the same.
  RegisterClassA(&windowClass);
}

// Copies width x height pixels of bitmap from its top-left corner to (x, y), which is in
// window pixels; the size is in bitmap pixels and is scaled with the layout. A logo that
// could not be loaded leaves its place white rather than copying whatever the memory
// context's default bitmap holds.
void DrawBitmap(HDC target, HDC memory, HBITMAP bitmap, int x, int y, int width,
                int height) {
  if (bitmap == nullptr) return;
  SelectObject(memory, bitmap);
  if (layoutDpi == kDesignDpi) {
    BitBlt(target, x, y, width, height, memory, 0, 0, SRCCOPY);
    return;
  }
  // Whole pixels repeated or left out, never blended: the 16-colour logos keep their
  // colours (the default mode would AND away rows when shrinking below 96 DPI).
  SetStretchBltMode(target, COLORONCOLOR);
  StretchBlt(target, x, y, Scaled(width), Scaled(height), memory, 0, 0, width, height,
             SRCCOPY);
}

}  // namespace

HWND ShowStartScreen(HINSTANCE instance, int showState) {
  RegisterStartScreenClass(instance);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  layoutDpi = ScreenDpi();
  const int width = Scaled(kWindowWidth);
  const int height = Scaled(kWindowHeight);
  // Screen sizes are positive, so halving rounds down: 640 x 480 puts the window at
  // (230, 165) at 96 DPI, at (185, 128) at 144 DPI (270 x 225).
  const HWND window = CreateWindowExA(0, kClassName, "", WS_POPUP | WS_DLGFRAME,
                                      screenWidth / 2 - width / 2, screenHeight / 2 - height / 2,
                                      width, height, nullptr, nullptr, instance, nullptr);
  productLogo = LoadBitmapA(instance, MAKEINTRESOURCEA(kProductLogoId));
  makerLogo = LoadBitmapA(instance, MAKEINTRESOURCEA(kMakerLogoId));
  ShowWindow(window, showState);
  // Paints at once, so the screen is complete before the first extraction starts.
  UpdateWindow(window);
  return window;
}

void HideStartScreen(HWND window) { ShowWindow(window, SW_HIDE); }

LRESULT CALLBACK StartScreenProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PaintStartScreen(window);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void PaintStartScreen(HWND window) {
  PAINTSTRUCT paint;
  // BeginPaint sends WM_ERASEBKGND, which DefWindowProcA answers with the white brush.
  const HDC target = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  const int clientWidth = client.right - client.left;
  const HDC memory = CreateCompatibleDC(target);
  // Centred in the client area, not in the outer window: (clientWidth - 150) / 2 in C++
  // rounds toward zero as required.
  DrawBitmap(target, memory, productLogo, (clientWidth - Scaled(kProductLogoWidth)) / 2,
             Scaled(kProductLogoTop), kProductLogoWidth, kProductLogoHeight);
  DrawBitmap(target, memory, makerLogo, Scaled(kMakerLogoLeft), Scaled(kMakerLogoTop),
             kMakerLogoDrawnWidth, kMakerLogoDrawnHeight);
  char text[kTextBufferBytes];
  // No module handle: the program's own file. 0 characters (no string) draws nothing.
  const int length = LoadStringA(nullptr, kTextStringId, text, static_cast<int>(kTextBufferBytes));
  if (length > 0) TextOutA(target, Scaled(kTextLeft), Scaled(kTextTop), text, length);
  // Deleted with the maker's logo still selected: a bitmap selected into a context that
  // is deleted stays valid, and the logo is selected afresh at every paint.
  DeleteDC(memory);
  EndPaint(window, &paint);
}

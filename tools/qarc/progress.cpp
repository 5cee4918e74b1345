// The progress meter: a pure formatting function and the meter that decides when to
// redraw. Lines are overwritten with '\r' and padded with blanks rather than cleared with
// escape sequences, which older Windows consoles do not understand.
#include "tools/qarc/progress.h"

#include <algorithm>
#include <chrono>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

constexpr size_t kLineWidth = 79;      // fits an 80-column console without wrapping
constexpr size_t kMinLineWidth = 20;   // below this the line says nothing useful
constexpr double kRedrawSeconds = 0.2;

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

double summarySecondsForTests = -1;

size_t TerminalLineWidth() {
  size_t columns = 0;
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    columns = static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
  }
#else
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) columns = size.ws_col;
#endif
  if (columns == 0) return kLineWidth;
  return std::max(columns - 1, kMinLineWidth);
}

std::string FormatBytes(double bytes) {
  static const char* const kUnits[] = {"B", "kB", "MB", "GB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 3) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  }
  return text;
}

std::string FormatProgress(uint64_t done, uint64_t total, double elapsedSeconds,
                           const std::string& name, size_t width) {
  const unsigned percent = total == 0 ? 100u : static_cast<unsigned>(done * 100 / total);
  const double speed = elapsedSeconds > 0 ? static_cast<double>(done) / elapsedSeconds : 0;
  char head[96];
  std::snprintf(head, sizeof head, "%3u%%  %s of %s  %s/s  ", percent,
                FormatBytes(static_cast<double>(done)).c_str(),
                FormatBytes(static_cast<double>(total)).c_str(), FormatBytes(speed).c_str());
  std::string line = head;
  if (line.size() >= width) return line.substr(0, width);
  const size_t room = width - line.size();
  if (name.size() <= room) return line + name;
  if (room <= 3) return line + name.substr(name.size() - room);
  return line + "..." + name.substr(name.size() - (room - 3));
}

ProgressMeter::ProgressMeter(bool enabled, uint64_t total, FILE* out, Clock clock)
    : enabled_(enabled), total_(total), out_(out), clock_(clock ? std::move(clock) : SteadySeconds) {
  if (enabled_) start_ = clock_();
}

void ProgressMeter::Update(uint64_t done, const std::string& name) {
  if (!enabled_) return;
  const double now = clock_();
  if (lastDraw_ >= 0 && now - lastDraw_ < kRedrawSeconds) return;
  lastDraw_ = now;
  // Asked at every redraw: the user may resize the terminal while the work goes on.
  const std::string line = FormatProgress(done, total_, now - start_, name, TerminalLineWidth());
  const size_t pad = drawnWidth_ > line.size() ? drawnWidth_ - line.size() : 0;
  std::fprintf(out_, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
  std::fflush(out_);
  drawnWidth_ = line.size();
}

void ProgressMeter::Finish() {
  if (!enabled_ || drawnWidth_ == 0) return;
  std::fprintf(out_, "\r%*s\r", static_cast<int>(drawnWidth_), "");
  std::fflush(out_);
  drawnWidth_ = 0;
}

// Terminal detection, the Ctrl-C flag and questions on the terminal, for POSIX systems
// and for the Win32 build through the C run-time alone.
#include "tools/qarc/console.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/leftovers.h"
#include "tools/qarc/exit_codes.h"

namespace console {
namespace {

// Written by the handler, read by the work: lock-free atomics are safe in both.
std::atomic<int> gStops{0};
std::atomic<bool> gAtOnce{false};

constexpr char kStopMessage[] = "\nqarc: stopped\n";

void EndNow() {
  // What the run has on disk goes first: an exit at once leaves no temporary behind.
  platform::RemoveLeftovers();
#ifdef _WIN32
  _write(2, kStopMessage, sizeof kStopMessage - 1);
#else
  // write() and _exit() are async-signal-safe; stdio and exit() are not.
  if (write(STDERR_FILENO, kStopMessage, sizeof kStopMessage - 1) < 0) {
  }
#endif
  _exit(kExitStopped);
}

void OnInterrupt(int) {
  if (gStops.fetch_add(1) > 0 || gAtOnce.load()) EndNow();
#ifdef _WIN32
  std::signal(SIGINT, OnInterrupt);  // the run-time resets the handler before each call
#endif
}

}  // namespace

#ifdef _WIN32
// _isatty is true for any character device, NUL included; a run with NUL as input then
// counts as interactive, reads the end of input at its first question and stops there.
bool StderrIsTerminal() { return _isatty(2) != 0; }
std::string StandardOutputFile() { return ""; }
bool StdinIsTerminal() { return _isatty(0) != 0; }
void InstallStopHandler() { std::signal(SIGINT, OnInterrupt); }
#else
bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }
std::string StandardOutputFile() {
  struct stat status {};
  if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return "";
  // The system's own name for the open file: compared by device and file number, it is
  // the file however the shell spelled it, and wherever a link led.
  return "/dev/stdout";
}
bool StdinIsTerminal() { return isatty(STDIN_FILENO) != 0; }
void InstallStopHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a question waiting for input returns at Ctrl-C
  // A terminal closed (SIGHUP), a polite kill (SIGTERM) or Ctrl-\ (SIGQUIT) stops the
  // work as Ctrl-C does, so that it removes what it had begun instead of leaving
  // half-written files behind.
  for (const int stopSignal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(stopSignal, &action, nullptr);
  // A closed pipe on standard output is a write failure like a full disk (EPIPE from the
  // write), answered where it is met, not a death by signal.
  signal(SIGPIPE, SIG_IGN);
}
#endif

void (*progressHookForTests)() = nullptr;

namespace {
std::string gWorkDone;
}  // namespace

void NoteWorkDone(const std::string& what) { gWorkDone = what; }
const std::string& WorkDone() { return gWorkDone; }

bool StopRequested() { return gStops.load() > 0; }
void SetStopEndsAtOnce(bool atOnce) {
  gAtOnce.store(atOnce);
  if (atOnce && StopRequested()) EndNow();
}

bool Ask(const std::string& question, std::string& answer) {
  std::fputs(question.c_str(), stderr);
  std::fflush(stderr);
  answer.clear();
  for (;;) {
    const int c = std::fgetc(stdin);
    if (c == EOF || StopRequested()) {
      std::fputc('\n', stderr);
      return false;
    }
    if (c == '\n') break;
    if (c != '\r') answer += static_cast<char>(c);
  }
  return true;
}

}  // namespace console

// fork and exec, with pipes for both output streams unless the program shares ours; read
// with poll in short slices, between which the stop and the deadline are looked at and
// the program's end is noticed even while a process it left behind holds a pipe open.
// The child's exec failure comes back through a pipe that closes on exec.
#include "tools/kit/media/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/faults.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the stop and the program's end are looked at: at most this long while output
// comes, and the shorter wait once no pipe is open any more (nothing else wakes the loop).
constexpr int kSliceMilliseconds = 100;
constexpr int kIdleSliceMilliseconds = 20;
// Between asking a program to end and killing it: time to remove its own temporary files.
constexpr auto kEndGrace = std::chrono::seconds(3);

struct Pipe {
  int read = -1, write = -1;
  bool Open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void Close() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
    read = write = -1;
  }
};

// In the child: its own process group and standard input from /dev/null, both outputs into
// their pipes, unless it shares our streams; then exec. Only async-signal-safe calls here.
// errno goes back through report when exec fails.
[[noreturn]] void Child(char* const* argv, bool share, Pipe& out, Pipe& err, Pipe& report) {
  bool ready = true;
  if (!share) {
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ready = setpgid(0, 0) == 0 && null >= 0 && dup2(null, 0) >= 0 && dup2(out.write, 1) >= 0 &&
            dup2(err.write, 2) >= 0;
  }
  if (ready) {
    // The parent may have ignored SIGPIPE, or the stops it handles itself (a shell starts
    // a background job with SIGINT ignored); the program starts as usual.
    for (const int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(argv[0], argv);
  }
  const int error = errno;
  (void)!write(report.write, &error, sizeof error);
  _exit(127);
}

void Append(std::string& to, const char* bytes, ssize_t count) {
  if (to.size() < kMaxProgramOutput)
    to.append(bytes, static_cast<size_t>(std::min<ssize_t>(count, static_cast<ssize_t>(kMaxProgramOutput - to.size()))));
}

// One slice of reading: what the open pipes hold, waiting at most waitMs for it. A pipe
// that closed (or failed) gets fd -1.
void ReadSlice(pollfd (&fds)[2], std::string* const (&into)[2], int waitMs) {
  fds[0].revents = fds[1].revents = 0;
  if (fds[0].fd < 0 && fds[1].fd < 0) {
    if (waitMs > 0) poll(nullptr, 0, std::min(waitMs, kIdleSliceMilliseconds));
    return;
  }
  const int ready = poll(fds, 2, waitMs);
  char buffer[4096];
  for (int i = 0; i < 2 && ready > 0; ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      Append(*into[i], buffer, got);
    } else if (got == 0 || errno != EINTR) {
      fds[i].fd = -1;
    }
  }
}

// True once the child has ended (status set).
bool Ended(pid_t pid, int& status) {
  pid_t got;
  do got = waitpid(pid, &status, WNOHANG);
  while (got < 0 && errno == EINTR);
  return got == pid || got < 0;
}

// True once the child has ended, without reaping it: while it is not reaped its number
// cannot name another process or group, so its group can still be ended safely.
bool HasExited(pid_t pid) {
  siginfo_t info{};
  int got;
  do got = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  while (got < 0 && errno == EINTR);
  return got < 0 || info.si_pid == pid;
}

// Asks the program (its whole group, when it has one of its own) to end, and kills it when
// it has not within the grace time; returns its status.
int EndProgram(pid_t pid, bool ownGroup) {
  const pid_t target = ownGroup ? -pid : pid;
  kill(target, SIGTERM);
  int status = 0;
  const auto killAt = Clock::now() + kEndGrace;
  while (!Ended(pid, status)) {
    if (Clock::now() >= killAt) {
      kill(target, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    poll(nullptr, 0, kSliceMilliseconds / 2);
  }
  // What the group still holds after its leader ended (a shell's own children) goes too.
  if (ownGroup) kill(-pid, SIGKILL);
  return status;
}

// Reads until the program ends, the caller stops it or its time is up; returns its status.
int Supervise(pid_t pid, Pipe& out, Pipe& err, const RunSettings& settings, ProgramRun& run) {
  int seconds = settings.timeoutSeconds;
  const int testBound = platform::Faults().programSecondsAtMost;
  if (testBound > 0) seconds = std::min(seconds, testBound);
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
  std::string* const into[2] = {&run.out, &run.err};
  int status = 0;
  for (;;) {
    if (HasExited(pid)) {
      // What the program left running in its group (a command ended with "&") could go on
      // changing the files it was given: the group ends with it.
      if (!settings.shareStandardStreams) kill(-pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      // What it wrote last, without waiting on a process it left running with the pipes.
      const auto drainUntil = Clock::now() + std::chrono::seconds(1);
      do ReadSlice(fds, into, 0);
      while ((fds[0].revents | fds[1].revents) != 0 && Clock::now() < drainUntil);
      return status;
    }
    if (settings.stopWanted && settings.stopWanted()) {
      run.stopped = true;
      return EndProgram(pid, !settings.shareStandardStreams);
    }
    if (Clock::now() >= deadline) {
      run.timedOut = true;
      return EndProgram(pid, !settings.shareStandardStreams);
    }
    ReadSlice(fds, into, kSliceMilliseconds);
  }
}

std::vector<char*> ArgumentVector(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, const RunSettings& settings) {
  ProgramRun run;
  Pipe out, err, report;
  const bool share = settings.shareStandardStreams;
  if (argv.empty() || (!share && (!out.Open() || !err.Open())) || !report.Open()) {
    run.startProblem = std::strerror(errno);
    out.Close(), err.Close(), report.Close();
    return run;
  }
  std::vector<char*> pointers = ArgumentVector(argv);
  const pid_t pid = fork();
  if (pid == 0) Child(pointers.data(), share, out, err, report);
  if (pid > 0 && !share) setpgid(pid, pid);  // as the child does: whichever runs first
  close(report.write);
  report.write = -1;
  for (Pipe* pipe : {&out, &err}) {
    if (pipe->write >= 0) close(pipe->write);
    pipe->write = -1;
  }
  if (pid < 0) {
    run.startProblem = std::strerror(errno);
    out.Close(), err.Close(), report.Close();
    return run;
  }
  int error = 0;
  ssize_t got;
  do got = read(report.read, &error, sizeof error);
  while (got < 0 && errno == EINTR);
  run.started = got != static_cast<ssize_t>(sizeof error);
  if (!run.started) run.startProblem = std::strerror(error);
  int status = 0;
  if (run.started) {
    status = Supervise(pid, out, err, settings, run);
  } else {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  out.Close(), err.Close(), report.Close();
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, int timeoutSeconds) {
  RunSettings settings;
  settings.timeoutSeconds = timeoutSeconds;
  return RunProgram(argv, settings);
}

std::string FirstLine(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) return line;
    start = end + 1;
  }
  return "";
}

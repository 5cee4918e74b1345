// fork and exec with pipes for both output streams, read with poll until both close or
// the time is up; the child's exec failure comes back through a pipe that closes on exec.
#include "tools/kit/media/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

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

// In the child: standard input from /dev/null, both outputs into their pipes, then exec. Only
// async-signal-safe calls here. errno goes back through report when exec fails.
[[noreturn]] void Child(char* const* argv, Pipe& out, Pipe& err, Pipe& report) {
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, 0) < 0 || dup2(out.write, 1) < 0 || dup2(err.write, 2) < 0) {
    const int error = errno;
    (void)!write(report.write, &error, sizeof error);
    _exit(127);
  }
  // The parent may have ignored SIGPIPE or blocked signals; the program starts as usual.
  signal(SIGPIPE, SIG_DFL);
  execvp(argv[0], argv);
  const int error = errno;
  (void)!write(report.write, &error, sizeof error);
  _exit(127);
}

void Append(std::string& to, const char* bytes, ssize_t count) {
  if (to.size() < kMaxProgramOutput)
    to.append(bytes, static_cast<size_t>(std::min<ssize_t>(count, static_cast<ssize_t>(kMaxProgramOutput - to.size()))));
}

// Reads both streams until they close; false when the deadline passed first.
bool Collect(int outFd, int errFd, ProgramRun& run, std::chrono::steady_clock::time_point deadline) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* into[2] = {&run.out, &run.err};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) return false;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        Append(*into[i], buffer, got);
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

std::vector<char*> ArgumentVector(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, int timeoutSeconds) {
  ProgramRun run;
  Pipe out, err, report;
  if (argv.empty() || !out.Open() || !err.Open() || !report.Open()) {
    run.startProblem = std::strerror(errno);
    out.Close(), err.Close(), report.Close();
    return run;
  }
  std::vector<char*> pointers = ArgumentVector(argv);
  const pid_t pid = fork();
  if (pid == 0) Child(pointers.data(), out, err, report);
  close(out.write), close(err.write), close(report.write);
  out.write = err.write = report.write = -1;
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  if (run.started && !Collect(out.read, err.read, run, deadline)) {
    run.timedOut = true;
    kill(pid, SIGKILL);
  }
  out.Close(), err.Close(), report.Close();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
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

// POSIX services under the platform layer, giving the results the Win32 calls give.
// Paths arrive in the Windows form the callers build ('\' between components); they are
// turned into POSIX paths ('/' between components) only here, at the file-system boundary,
// so the path logic above behaves the same on both systems. Texts are taken to be in a
// single-byte code page: a character is one byte, and OEM and ANSI texts are the same.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/civil_days.h"

extern char** environ;

namespace platform::native {
namespace {

pid_t gStartedProcess = -1;

std::string ToPosix(const char* path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

void ToWindowsForm(char* text) {
  for (; *text; ++text)
    if (*text == '/') *text = '\\';
}

// Collapses "." and ".." components of an absolute path in Windows form, as the system's
// full-path parsing does.
std::string Normalise(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    const size_t j = path.find('\\', i);
    const std::string part = path.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (j == std::string::npos) break;
    i = j + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "\\" + part;
  return out.empty() ? "\\" : out;
}

}  // namespace

FileHandle OpenForReading(const char* path) {
  // Non-blocking, so that a FIFO at the path cannot hold the open until someone writes to
  // it; what was opened is then looked at, and only a regular file is read: a folder, a
  // FIFO or a device (/dev/zero reads without end) is no volume.
  const int fd = ::open(ToPosix(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return kFileError;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return kFileError;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int32_t ReadBytes(FileHandle file, void* buffer, uint32_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(file, static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kFileError;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int32_t>(done);
}

void CloseFile(FileHandle file) { ::close(file); }

int32_t WriteBytes(FileHandle file, const void* data, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(file, static_cast<const char*>(data) + done,
                              static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? done : -1;
    done += static_cast<int32_t>(n);
  }
  return done;
}

FileHandle CreateNewFile(const char* path) {
  const int fd = ::open(ToPosix(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  return fd < 0 ? kFileError : fd;
}

FileHandle StandardOutput() { return STDOUT_FILENO; }

void* AllocLocal(uint32_t size) { return std::malloc(size ? size : 1); }
void FreeLocal(void* block) { std::free(block); }
void* AllocGlobal(uint32_t size) { return std::calloc(size ? size : 1, 1); }
void FreeGlobal(void* block) { std::free(block); }

FileHandle ParsePath(const char* path, OpenFileRecord& record) {
  std::string full(path);
  for (char& c : full)
    if (c == '/') c = '\\';
  if (full.empty() || full[0] != '\\') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
      record.errorCode = 3;  // path not found
      return kFileError;
    }
    ToWindowsForm(cwd);
    full = std::string(cwd) + "\\" + full;
  }
  full = Normalise(full);
  if (full.size() >= sizeof record.pathName) {
    record.errorCode = 206;  // file name too long
    return kFileError;
  }
  std::memcpy(record.pathName, full.c_str(), full.size() + 1);
  return 0;
}

FileHandle CreateParsedFile(const char* /*path*/, OpenFileRecord& record) {
  const int fd = ::open(ToPosix(record.pathName).c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    record.errorCode = static_cast<uint16_t>(errno == EACCES ? 5 : errno == ENOENT ? 3 : 2);
    return kFileError;
  }
  return fd;
}

MakeDirResult MakeDir(const char* path) {
  if (::mkdir(ToPosix(path).c_str(), 0755) == 0) return MakeDirResult::kCreated;
  if (errno == EACCES) return MakeDirResult::kAccessDenied;
  if (errno == EEXIST) return MakeDirResult::kAlreadyExists;
  return MakeDirResult::kFailed;
}

uint32_t FileAttributes(const char* path) {
  struct stat info;
  if (::stat(ToPosix(path).c_str(), &info) != 0) return kInvalidAttributes;
  return S_ISDIR(info.st_mode) ? kAttributeDirectory : 0x80;  // FILE_ATTRIBUTE_NORMAL
}

void StampFileTimes(FileHandle file, uint16_t dosDate, uint16_t dosTime) {
  const int64_t year = 1980 + (dosDate >> 9);
  const unsigned day = dosDate & 31, month = (dosDate >> 5) & 15;
  const unsigned hour = dosTime >> 11, minute = (dosTime >> 5) & 63, twoSeconds = dosTime & 31;
  // DosDateTimeToFileTime refuses fields outside the calendar, a day past its month's
  // end included (31 April, 30 February); the file then keeps the time it was created
  // with, on both systems. Like the system's conversion, it takes 29 February in every
  // year, which in a common year falls on 1 March.
  if (month == 0 || month > 12 || day == 0 || day > MostDaysInMonth(month) || hour > 23 ||
      minute > 59 || twoSeconds > 29)
    return;
  const int64_t days = DaysFromCivil(year, month, day);
  const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + twoSeconds * 2;
  // The build asks for a 64-bit time_t everywhere; where a C library still has 32 bits,
  // a date past January 2038 would wrap to 1901, so the file keeps its own time instead.
  if (static_cast<int64_t>(static_cast<time_t>(seconds)) != seconds) return;
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  futimens(file, times);
}

bool RemoveFile(const char* path) { return ::unlink(ToPosix(path).c_str()) == 0; }

void OemToAnsiText(const char* source, char* destination) {
  if (source != destination) std::memmove(destination, source, std::strlen(source) + 1);
}

void ShowMessageBox(const char* text, const char* caption) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

const char* NextChar(const char* p) { return *p ? p + 1 : p; }
const char* PrevChar(const char* start, const char* p) { return p > start ? p - 1 : start; }

uint32_t CurrentDirectory(char* buffer, uint32_t size) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return 0;
  const size_t length = std::strlen(cwd);
  if (length + 1 > size) return static_cast<uint32_t>(length + 1);
  ToWindowsForm(cwd);
  std::memcpy(buffer, cwd, length + 1);
  return static_cast<uint32_t>(length);
}

// The POSIX stand-in for the Windows directory: $QSETUP_WINDOWS_DIR, or /tmp.
uint32_t WindowsDirectory(char* buffer, uint32_t size) {
  const char* dir = std::getenv("QSETUP_WINDOWS_DIR");
  std::string text = ToPosix(dir && *dir ? dir : "/tmp");
  for (char& c : text)
    if (c == '/') c = '\\';
  if (text.size() + 1 > size) return static_cast<uint32_t>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<uint32_t>(text.size());
}

// Reported as the NT family, which POSIX systems resemble in what matters here: files of
// running programs are not locked against deletion in any case.
uint32_t VersionWord() { return 0x0000000Au; }

bool StartProcess(const char* applicationName, char* commandLine, int /*showState*/) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = commandLine; ; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  if (words.empty() && !applicationName) return false;
  const std::string program = ToPosix(applicationName ? applicationName : words[0].c_str());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (size_t i = 1; i < words.size(); ++i) argv.push_back(words[i].data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  gStartedProcess = pid;
  return true;
}

bool ProcessHasEnded() {
  if (gStartedProcess < 0) return true;
  int status;
  if (waitpid(gStartedProcess, &status, WNOHANG) == 0) return false;
  gStartedProcess = -1;
  return true;
}

void TouchFile(const char* path) {
  const int fd = ::open(ToPosix(path).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

void PeekMessages() {}

uint32_t Milliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Kept to 32 bits on purpose, so that the wrap is the same on both systems.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace platform::native

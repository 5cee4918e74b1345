// The shared part of the fuzz targets: the failure handler, the checks, the sandbox.
#include "tests/fuzz/harness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "platform/faults.h"
#include "platform/platform.h"
#include "tests/fuzz/targets.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

void AbortOnFailure(const char* target, const char* what) {
  std::fprintf(stderr, "fuzz target %s: %s\n", target, what);
  std::fflush(stderr);
  std::abort();
}
FailureHandler gFailure = AbortOnFailure;

// Whether a Windows program can reach name by it: the system drops the trailing dots and
// blanks of a path's last component, so "dest\  " means "dest" itself. A stored name
// can still make such folders (as a middle component, "  \x"), and under Wine they
// can then be neither listed nor removed; the library's remove_all never comes back from
// one. POSIX names are taken as they are.
bool Addressable(const fs::path& name) {
#ifdef _WIN32
  const std::wstring text = name.filename().wstring();
  return !text.empty() && text.back() != L' ' && text.back() != L'.';
#else
  (void)name;
  return true;
#endif
}

}  // namespace

void Fail(const char* target, const char* what) { gFailure(target, what); }

void SetFailureHandler(FailureHandler handler) {
  gFailure = handler ? handler : AbortOnFailure;
}

void Checker::RequireReleased() const {
  Require(platform::Counters().liveBlocks == 0, "memory still held after Close");
  Require(platform::Counters().openFiles == 0, "a file still open after Close");
}

std::string WindowsForm(const fs::path& path) {
  std::string text = path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

void RemoveTree(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(path, error))) {
    std::vector<fs::path> children;
    for (auto it = fs::directory_iterator(path, error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
      if (Addressable(it->path())) children.push_back(it->path());
    }
    for (const fs::path& child : children) RemoveTree(child);
  }
  fs::remove(path, error);
}

Sandbox& Sandbox::Get() {
  static Sandbox sandbox;
  return sandbox;
}

Sandbox::~Sandbox() { RemoveTree(root_); }

std::string Sandbox::Path(const std::string& folder, const std::string& name) const {
  return WindowsForm(name.empty() ? root_ / folder : root_ / folder / name);
}

void Sandbox::Fresh(const std::string& folder) const {
  RemoveTree(Native(folder));
  fs::create_directories(Native(folder));
}

Sandbox::Sandbox() {
#ifdef _WIN32
  // Under Wine "/dev/shm" is found too (as \dev\shm on the drive mapped to the Unix
  // root), but it is no place for a Windows program's files: the system's temp folder.
  const fs::path base = fs::temp_directory_path();
#else
  std::error_code error;
  const fs::path shm = "/dev/shm";
  const fs::path base = fs::is_directory(shm, error) ? shm : fs::temp_directory_path();
#endif
  std::random_device random;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::mt19937_64 mix(static_cast<uint64_t>(stamp) ^ random());
  do {
    // Appended, not "literal" + std::string: mingw-w64 GCC 12 warns falsely (-Wrestrict).
    std::string name = "qsetup-fuzz-";
    name += std::to_string(mix());
    root_ = base / name;
  } while (!fs::create_directory(root_));
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool MayLeave(const std::string& rest) {
  if (rest.empty()) return false;
  if (rest[0] == '\\' || rest[0] == '/') return true;
  int depth = 0;
  size_t from = 0;
  for (;;) {
    size_t end = rest.find_first_of("\\/", from);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(from, end - from);
    if (part.find(':') != std::string::npos) return true;
    const bool dotsAndSpaces = part.find_first_not_of(". ") == std::string::npos;
    const auto dots = std::count(part.begin(), part.end(), '.');
    if (dotsAndSpaces && dots >= 2) {
      if (--depth < 0) return true;
    } else if (!dotsAndSpaces) {
      ++depth;
    }
    if (end == rest.size()) return false;
    from = end + 1;
  }
}

}  // namespace fuzz

// What every fuzz target body shares: the checks that send a broken property to the
// failure handler, and a sandbox directory of the process's own for targets that make
// files. The target bodies themselves are in targets.cpp (the reading core and the
// writer) and media_targets.cpp (what qarc media and the disc-image side read).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// Hands target and what to the failure handler (SetFailureHandler in targets.h).
void Fail(const char* target, const char* what);

// One target's checks: a property that does not hold goes to the failure handler.
class Checker {
 public:
  explicit Checker(const char* target) : target_(target) {}
  void Require(bool holds, const char* what) const {
    if (!holds) Fail(target_, what);
  }
  // Nothing the reader took from the platform is still held.
  void RequireReleased() const;

 private:
  const char* target_;
};

// path with '\' between its components, as the core takes paths.
std::string WindowsForm(const std::filesystem::path& path);

// Removes what can be removed of the tree under path, each name once: what cannot be
// reached stays (inside the sandbox, where the output-path checks allow it).
void RemoveTree(const std::filesystem::path& path);

// A directory of this process's own, on tmpfs when there is one, removed at exit. Each
// target works in a folder of it that it empties first, so nothing of an earlier input
// (a follow-on volume, say) can be read by a later one.
class Sandbox {
 public:
  static Sandbox& Get();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  std::filesystem::path Native(const std::string& folder) const { return root_ / folder; }
  // The Windows-form path of name inside folder, as the core takes it.
  std::string Path(const std::string& folder, const std::string& name = "") const;
  // folder, empty.
  void Fresh(const std::string& folder) const;

 private:
  Sandbox();
  std::filesystem::path root_;
};

Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// Whether rest, appended to a directory, may name something outside it on a system that
// separates components with '\' or '/', drops the trailing dots and spaces of a component
// and reads ':' as a drive or a stream. Worked out on its own, apart from the checks of
// the code under test, and on the safe side: any component of dots and spaces with two
// dots climbs.
bool MayLeave(const std::string& rest);

}  // namespace fuzz

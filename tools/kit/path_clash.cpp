// The comparison of output places with inputs. Identity decides where both sides exist;
// where the output does not exist yet, the nearest folder above it that does exists is
// compared, so that "payload/new/x.iso" is found inside "payload" however it is spelled.
#include "tools/kit/path_clash.h"

#include <algorithm>
#include <optional>
#include <cstdint>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// path made absolute and normal, with every link in the part that exists resolved; a
// trailing separator ("disc/") names the folder itself.
fs::path Resolved(const fs::path& path) {
  std::error_code code;
  fs::path absolute = fs::absolute(path, code).lexically_normal();
  if (absolute.has_parent_path() && absolute.filename().empty()) absolute = absolute.parent_path();
  const fs::path resolved = fs::weakly_canonical(absolute, code);
  return code ? absolute : resolved;
}

bool Exists(const fs::path& path) {
  std::error_code code;
  return fs::exists(path, code);
}

constexpr uintmax_t kUnknownSize = UINTMAX_MAX;

// The size of the regular file at path (through links); kUnknownSize for anything else.
uintmax_t SizeOf(const fs::path& path) {
  std::error_code code;
  if (!fs::is_regular_file(path, code)) return kUnknownSize;
  const uintmax_t size = fs::file_size(path, code);
  return code ? kUnknownSize : size;
}

// a and b, each known to exist or not: what exists is never what does not.
bool SamePlace(const fs::path& a, bool aExists, const fs::path& b, bool bExists) {
  std::error_code code;
  if (aExists != bExists) return false;
  if (aExists) return fs::equivalent(a, b, code) && !code;
  return Resolved(a) == Resolved(b);
}

using Identity = std::pair<uintmax_t, uintmax_t>;

// The identity of what path names (through links), or nothing where it does not exist.
// Windows has no bind mounts, and its file numbers are not in stat: there the paths and
// the file inputs' own comparison (fs::equivalent) decide.
#ifdef _WIN32
std::optional<Identity> IdentityOf(const fs::path&) { return std::nullopt; }
std::set<Identity> IdentitiesWithin(const fs::path&) { return {}; }
#else
std::optional<Identity> IdentityOf(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return Identity{static_cast<uintmax_t>(info.st_dev), static_cast<uintmax_t>(info.st_ino)};
}

// Everything below folder (not through links, which the walk does not follow either).
std::set<Identity> IdentitiesWithin(const fs::path& folder) {
  std::set<Identity> found;
  std::error_code code;
  const auto options = fs::directory_options::skip_permission_denied;
  for (fs::recursive_directory_iterator it(folder, options, code), end; !code && it != end; it.increment(code)) {
    struct stat info {};
    if (lstat(it->path().c_str(), &info) == 0)
      found.insert({static_cast<uintmax_t>(info.st_dev), static_cast<uintmax_t>(info.st_ino)});
  }
  return found;
}
#endif

// The nearest of path and the folders above it that exists, with whether it is path.
std::pair<fs::path, bool> NearestExisting(const fs::path& path) {
  fs::path at = fs::absolute(path).lexically_normal();
  if (at.has_parent_path() && at.filename().empty()) at = at.parent_path();
  for (bool itself = true;; itself = false, at = at.parent_path()) {
    if (Exists(at) || !at.has_relative_path()) return {at, itself};
  }
}

}  // namespace

bool SamePlace(const fs::path& a, const fs::path& b) { return SamePlace(a, Exists(a), b, Exists(b)); }

bool IsInside(const fs::path& path, const fs::path& folder) {
  const fs::path resolved = Resolved(path);
  if (!Exists(folder)) {
    const fs::path top = Resolved(folder);
    const auto [end, at] = std::mismatch(top.begin(), top.end(), resolved.begin(), resolved.end());
    return end == top.end();
  }
  // Each folder above path that exists, compared by identity: a bind mount or a second
  // spelling of folder is found as well as the path itself.
  std::error_code code;
  for (fs::path at = resolved;; at = at.parent_path()) {
    if (Exists(at) && fs::equivalent(at, folder, code) && !code) return true;
    if (!at.has_relative_path()) return false;  // the root
  }
}

void InputPaths::AddFile(const std::string& path, const std::string& what) {
  if (!path.empty()) inputs_.push_back({path, what, false, Exists(path), SizeOf(path), nullptr});
}

void InputPaths::AddFolder(const std::string& path, const std::string& what) {
  if (!path.empty()) inputs_.push_back({path, what, true, Exists(path), kUnknownSize, nullptr});
}

std::string StandardOutputClash(const InputPaths& inputs, const std::string& outputFile) {
  if (outputFile.empty()) return "";
  std::string clash = inputs.Clash(outputFile);
  // Nothing is replaced: the output goes into the file, and "is" says so.
  const std::string overwrite = "would overwrite ";
  if (clash.compare(0, overwrite.size(), overwrite) == 0) clash = "is " + clash.substr(overwrite.size());
  return clash;
}

std::string InputPaths::Clash(const std::string& output) const {
  // The output is looked at once, and a file of another size is no input file: an
  // extraction asks for every entry against every volume. (x -o of 5000 entries, all
  // there already, from 117 volumes: 1.9 s of CPU more than before these checks when
  // each pair was compared by identity, none measurable with the sizes first.)
  const bool outputExists = Exists(output);
  const uintmax_t outputSize = outputExists ? SizeOf(output) : kUnknownSize;
  for (const Input& input : inputs_) {
    if (!input.folder && outputSize != kUnknownSize && input.size != kUnknownSize && outputSize != input.size)
      continue;
    if (SamePlace(output, outputExists, input.path, input.exists))
      return (input.folder ? "is " : "would overwrite ") + input.what +
             (input.folder ? ", whose files are read" : "");
    if (input.folder && IsInside(output, input.path))
      return "lies inside " + input.what + ", whose files are read";
  }
  // By identity: the output, or the nearest folder above it that exists, found below an
  // input folder though no spelling of it leads there.
  const auto [nearest, itself] = NearestExisting(output);
  const std::optional<Identity> identity = IdentityOf(nearest);
  if (!identity) return "";
  std::error_code code;
  const bool aFile = itself && !fs::is_directory(nearest, code);
  for (const Input& input : inputs_) {
    if (!input.folder || !Holds(input, *identity)) continue;
    if (aFile) return "is another name of a file inside " + input.what + ", whose files are read";
    return "lies inside " + input.what + ", whose files are read";
  }
  return "";
}

bool InputPaths::Holds(const Input& input, const Identity& identity) {
  if (!input.within) input.within = std::make_shared<const std::set<Identity>>(IdentitiesWithin(input.path));
  return input.within->count(identity) != 0;
}

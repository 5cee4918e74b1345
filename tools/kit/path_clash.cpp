// The comparison of output places with inputs. Identity decides where both sides exist;
// where the output does not exist yet, the nearest folder above it that does exists is
// compared, so that "payload/new/x.iso" is found inside "payload" however it is spelled.
#include "tools/kit/path_clash.h"

#include <algorithm>
#include <system_error>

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

}  // namespace

bool SamePlace(const fs::path& a, const fs::path& b) {
  std::error_code code;
  if (Exists(a) && Exists(b)) return fs::equivalent(a, b, code) && !code;
  return Resolved(a) == Resolved(b);
}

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
  if (!path.empty()) inputs_.push_back({path, what, false});
}

void InputPaths::AddFolder(const std::string& path, const std::string& what) {
  if (!path.empty()) inputs_.push_back({path, what, true});
}

std::string InputPaths::Clash(const std::string& output) const {
  for (const Input& input : inputs_) {
    if (SamePlace(output, input.path))
      return (input.folder ? "is " : "would overwrite ") + input.what +
             (input.folder ? ", whose files are read" : "");
    if (input.folder && IsInside(output, input.path))
      return "lies inside " + input.what + ", whose files are read";
  }
  return "";
}

// The comparison of output places with inputs. Identity decides where both sides exist;
// where the output does not exist yet, the nearest folder above it that does exists is
// compared, so that "payload/new/x.iso" is found inside "payload" however it is spelled.
#include "tools/kit/path_clash.h"

#include <algorithm>
#include <cstdint>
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
  if (!path.empty()) inputs_.push_back({path, what, false, Exists(path), SizeOf(path)});
}

void InputPaths::AddFolder(const std::string& path, const std::string& what) {
  if (!path.empty()) inputs_.push_back({path, what, true, Exists(path), kUnknownSize});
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
  return "";
}

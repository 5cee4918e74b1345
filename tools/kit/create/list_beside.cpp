// Whether the digest list beside a newly written archive is that archive's.
#include "tools/kit/create/list_beside.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "tools/kit/digest_list.h"

namespace fs = std::filesystem;

namespace {

// True when every file is listed under its name with the digest of its bytes, and the
// list names nothing else. Names are compared first, so that a list of other files costs
// no reading.
bool ListsExactly(const DigestList& list, const std::vector<InputFile>& files, CodePage page) {
  if (!list.faults.empty() || list.digests.size() != files.size()) return false;
  for (const InputFile& file : files)
    if (!list.digests.count(ListedName(file.storedName.c_str(), page))) return false;
  for (const InputFile& file : files) {
    Sha256Digest digest;
    if (!DigestOfFile(file.path, digest) || digest != list.digests.at(ListedName(file.storedName.c_str(), page)))
      return false;
  }
  return true;
}

}  // namespace

std::optional<Problem> ListBesideDescribesOther(const std::string& archive, const std::vector<InputFile>& files,
                                                CodePage page) {
  const std::string name = archive + kDigestListSuffix;
  std::error_code code;
  // Only a regular file is opened: a pipe of that name would block the run. Anything else
  // under the name the reading commands refuse with their own words.
  if (!fs::is_regular_file(fs::path(name), code)) return std::nullopt;
  std::ifstream in(fs::path(name), std::ios::binary);
  std::string text;
  if (in && fs::file_size(fs::path(name), code) <= kDigestListLimit && !code)
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A list that cannot be read, or is too large to be one, matches nothing.
  if (ListsExactly(ParseDigestList(text), files, page)) return std::nullopt;
  return Problem{name,
                 "lies beside the new archive but does not list its entries as stored (made for an older "
                 "archive?), and t, x, e and p read it: remove it or write it again",
                 Severity::kWarning};
}

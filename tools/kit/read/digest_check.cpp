// The digest list read beside an archive, and the digest of each entry taken from the
// decoder's window at its flushes.
#include "tools/kit/read/digest_check.h"

#include <set>

#include "archive/status.h"
#include "codec/entry_decoder.h"

namespace {

// The whole file at path through source; false, with why, when it cannot be read to its
// end or is larger than limit.
bool ReadThrough(const VolumeSource& source, const std::string& path, size_t limit, std::string& text,
                 std::string& why) {
  const platform::FileHandle file = source.open(path.c_str());
  if (file == platform::kFileError) {
    why = "cannot be opened";
    return false;
  }
  text.clear();
  char buffer[16384];
  int32_t got = 0;
  // The read comes before the size test, so text can pass limit by at most one buffer before the
  // loop ends. A file of exactly limit bytes is still accepted, because the next read gives 0; a
  // longer one ends with got above 0 or with text over limit, and both fail the return below.
  while ((got = source.read(file, buffer, sizeof buffer)) > 0 && text.size() <= limit)
    text.append(buffer, static_cast<size_t>(got));
  source.close(file);
  if (got < 0) why = "cannot be read to its end";
  else if (text.size() > limit) why = "too large for a list of digests";
  return got == 0 && text.size() <= limit;
}

}  // namespace

DigestCheck::Found DigestCheck::Load(const VolumeSource& source, const std::string& corePath,
                                     const char* suffix) {
  const std::string path = corePath + suffix;
  // Nothing to open is no list; a file that is there but will not open is a problem.
  const platform::FileHandle probe = source.open(path.c_str());
  if (probe == platform::kFileError) return Found::kNone;
  source.close(probe);
  std::string text;
  if (!ReadThrough(source, path, kDigestListLimit, text, problem_)) return Found::kUnread;
  list_ = ParseDigestList(text);
  // Set once the whole list is parsed. After kNone or kUnread it stays as it was, and while it is
  // false OnNotice hashes nothing.
  active_ = true;
  return Found::kList;
}

std::vector<int32_t> DigestCheck::Unlisted(const ArchiveReader& reader, CodePage page) const {
  std::vector<int32_t> unlisted;
  // Entries without a name are passed over, not counted as unlisted. ListedName brings each stored
  // name to the form the list's keys are compared in, so every lookup here must go through it with
  // the same page.
  for (int32_t i = 0; i < reader.entryCount; ++i)
    if (reader.entries[i].name != nullptr && !list_.digests.count(ListedName(reader.entries[i].name, page)))
      unlisted.push_back(i);
  return unlisted;
}

std::vector<std::string> DigestCheck::WithoutEntry(const ArchiveReader& reader, CodePage page) const {
  std::set<std::string> names;
  for (int32_t i = 0; i < reader.entryCount; ++i)
    if (reader.entries[i].name != nullptr) names.insert(ListedName(reader.entries[i].name, page));
  std::vector<std::string> without;
  for (const auto& [name, digest] : list_.digests)
    if (!names.count(name)) without.push_back(name);
  return without;
}

bool DigestCheck::NamesNoEntry(const ArchiveReader& reader, CodePage page) const {
  // Stays false when no entry has a name, so such an archive gives false: there was nothing the
  // list could have named. An empty list beside named entries gives true.
  bool named = false;
  for (int32_t i = 0; i < reader.entryCount; ++i) {
    if (reader.entries[i].name == nullptr) continue;
    if (list_.digests.count(ListedName(reader.entries[i].name, page))) return false;
    named = true;
  }
  return named;
}

void DigestCheck::BeginEntry() { digest_.Reset(); }

void DigestCheck::OnNotice(int32_t notice) {
  // Skipping counts as much as Extracting, so an entry that is decoded without being written gets
  // a digest too.
  if (!active_ || (notice != Extracting && notice != Skipping)) return;
  const EntryDecoder& decoder = entryDecoder;
  if (decoder.window == nullptr) return;
  // The span runs straight through the window, and equal positions add no bytes. Otherwise it
  // wraps: with windowSize 100, flushStart 90 and windowPos 10, bytes 90 to 99 go in first and
  // then 0 to 9. The order matters, since SHA-256 depends on the sequence of bytes.
  if (decoder.flushStart <= decoder.windowPos) {
    digest_.Update(decoder.window + decoder.flushStart,
                   static_cast<size_t>(decoder.windowPos - decoder.flushStart));
  } else {
    digest_.Update(decoder.window + decoder.flushStart,
                   static_cast<size_t>(decoder.windowSize - decoder.flushStart));
    digest_.Update(decoder.window, static_cast<size_t>(decoder.windowPos));
  }
}

DigestCheck::Verdict DigestCheck::Check(const char* storedName, CodePage page) {
  Sha256Digest got;
  // Finished before the lookup, but its failure is weighed after it: a name missing from the list
  // gives kNotListed even when no digest could be computed. BeginEntry must come before the next
  // entry's bytes.
  const bool computed = digest_.Finish(got);
  const auto listed = list_.digests.find(ListedName(storedName, page));
  if (listed == list_.digests.end()) return Verdict::kNotListed;
  if (!computed) return Verdict::kNoDigest;
  return got == listed->second ? Verdict::kMatches : Verdict::kDiffers;
}

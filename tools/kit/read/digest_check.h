// The digest list at work while an archive is decoded: the list beside the first volume,
// read through the reader's volume source (so that one inside a disc image is found as
// the volumes are), and the SHA-256 of each entry's bytes as the decoder produces them,
// for every entry, written out or only checked. An entry whose digest differs from the
// list's is damaged, whatever its 16-bit checksum said.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/volume_stream.h"
#include "tools/kit/codepage.h"
#include "tools/kit/digest_list.h"
#include "tools/kit/sha256.h"

class DigestCheck {
 public:
  // What Load found.
  enum class Found {
    kNone,     // no list beside the first volume
    kList,     // a list, taken (its faults, if any, in Faults())
    kUnread,   // a file is there but cannot be read whole, or is too large: not taken
  };
  // Looks for corePath + suffix (the reader's '\' form) through source.
  Found Load(const VolumeSource& source, const std::string& corePath, const char* suffix = kDigestListSuffix);
  bool Active() const { return active_; }
  const std::vector<std::string>& Faults() const { return list_.faults; }
  // Why the list was not taken (kUnread).
  const std::string& Problem() const { return problem_; }

  // The entries of the table that the list does not name (their indexes), and the names of
  // the list that no entry has.
  std::vector<int32_t> Unlisted(const ArchiveReader& reader, CodePage page) const;
  std::vector<std::string> WithoutEntry(const ArchiveReader& reader, CodePage page) const;
  // True when the archive has named entries and the list names none of them: a list of
  // some other files (sha256sum of the archive's own volumes, say), not of its entries.
  bool NamesNoEntry(const ArchiveReader& reader, CodePage page) const;
  // The list is set aside: nothing is checked against it.
  void Drop() {
    list_ = {};
    active_ = false;
  }

  // A new entry is decoded from now on.
  void BeginEntry();
  // The reader's notice: the decoder raises Extracting or Skipping right before it writes
  // the span of its window from flushStart to windowPos (wrapping at the window's end) and
  // folds that span into its checksum, and at no other time, so the spans taken here are
  // the entry's bytes in order.
  void OnNotice(int32_t notice);

  enum class Verdict { kMatches, kDiffers, kNotListed, kNoDigest };
  // The entry decoded since BeginEntry against the list.
  Verdict Check(const char* storedName, CodePage page);

 private:
  DigestList list_;
  std::string problem_;
  bool active_ = false;
  Sha256 digest_;
};

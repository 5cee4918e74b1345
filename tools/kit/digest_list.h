// The list of SHA-256 digests that may stand beside an archive's first volume, under the
// volume's name with ".sha256" after it (qarc media writes install.q.sha256; setup.exe
// opens only install.q and its followers, so it never sees the list). The format's own
// check is a 16-bit checksum that misses equal changes 16 x k bytes apart and covers no
// name; the list covers every byte of each entry, and its name.
//
// The form is the one sha256sum writes and `sha256sum -c` reads, a line per entry:
// 64 hexadecimal digits, two blanks, and the entry's stored name as it comes out on a
// system: '/' between folders, in UTF-8 (from the archive's code page), so that
// `sha256sum -c` run in the folder an extraction went to finds every file. A name that
// holds a '\' or a line break is written escaped as sha256sum does it (a '\' before the
// line, "\\", "\n", "\r").
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/kit/codepage.h"
#include "tools/kit/sha256.h"

inline constexpr char kDigestListSuffix[] = ".sha256";
// The list's name beside a copy made under upper-case names (INSTALL.Q.SHA256), which
// Windows opens as the other: looked for when no list of the usual spelling is there.
inline constexpr char kDigestListSuffixUpper[] = ".SHA256";
// The suffix of the list beside the first volume displayPath as it is spelt on disk:
// kDigestListSuffix unless only the upper-case one is there.
const char* DigestListSuffixOnDisk(const std::string& displayPath);
// A list larger than this is not taken for one: 65535 entries of names under 256 bytes
// (three UTF-8 bytes each at most) and 67 bytes of digest and blanks come to 55 MB.
inline constexpr size_t kDigestListLimit = 64u << 20;

// The digest of the file at path, read in pieces; false when it cannot be read whole.
bool DigestOfFile(const std::string& path, Sha256Digest& digest);
// The list's name for an entry's stored name.
std::string ListedName(const char* storedName, CodePage page);
// One line of the list, its line break included.
std::string DigestLine(const Sha256Digest& digest, const std::string& listedName);

struct DigestList {
  std::map<std::string, Sha256Digest> digests;  // by listed name
  // What is wrong with the list, one text per line that is not a digest line or names an
  // entry a second time ("line 3: not a SHA-256 line"); those lines are not taken.
  std::vector<std::string> faults;
};
// The lines of text; a line break after the last line is optional, a '\r' before a line
// break (a list saved on Windows) is allowed, and empty lines are passed over.
DigestList ParseDigestList(const std::string& text);

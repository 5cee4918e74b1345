// The archive as the reader reads it: an 8-byte header, a file table of counted strings
// and little-endian integers, then one solid coded stream of all entries.
//
//   offset 0  "DS"                 signature (0x44 0x53)
//          2  majorVersion  u8     accepted: major 0, or minor 90..255
//          3  minorVersion  u8
//          4  entryCount    u16
//          6  windowBits    u8     window = 1 << windowBits bytes
//          7  (unused)      u8
//          8  entryCount records:  name (counted string), comment (counted string),
//                                  size u32, dosTime u16, dosDate u16
//          .. coded data: the range coder's bits, with each entry's 16-bit checksum as
//             raw bits after its coded steps
//
//   counted string: b < 0x80: length b;  else length (b & 0x7F) * 256 + next byte;
//                   then the text bytes, no terminator.
//   volume k >= 2 (install.002, ...): u16 k, then the continuation of the sequence.
#pragma once

#include <cstdint>

class ArchiveReader;

inline constexpr uint8_t kSignature0 = 0x44;  // 'D'
inline constexpr uint8_t kSignature1 = 0x53;  // 'S'
inline constexpr int kHeaderSize = 8;

// True when the first two bytes of a file are the signature, whatever follows: a file
// that means to be an archive of this kind (damaged or of another version).
inline bool HasSignature(const uint8_t* bytes) {
  return bytes[0] == kSignature0 && bytes[1] == kSignature1;
}

// True when the first kHeaderSize bytes of a file are a header this reader opens: the
// signature, an accepted version and a window it can decode with. Finds archives among
// other files (in a folder, inside a disc image) without opening them.
bool IsReadableHeader(const uint8_t* header);

int32_t ReadArchiveHeader(ArchiveReader& reader);
int32_t ReadFileTable(ArchiveReader& reader);
// An owned copy (platform heap) of the next counted string with a NUL after it, or null
// when it cannot be allocated; lengthOut, when given, receives the length first.
char* ReadCountedString(int32_t* lengthOut);

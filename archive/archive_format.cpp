// The first two steps of opening an archive: the 8-byte header and the file table, read
// byte by byte through the still byte-aligned bit register. They leave the register at
// the start of the coded data, with its first two bytes in codeWord for the decoder.
// Stream failures are not looked at here: missing bytes read as 0 and the reader takes
// the stream's status over when the open ends.
#include "archive/archive_format.h"

#include <cassert>
#include <new>

#include "archive/archive_reader.h"
#include "archive/status.h"
#include "codec/bit_input.h"
#include "codec/step_format.h"
#include "platform/platform.h"

namespace {

// Lowest minor version accepted from a format with a non-zero major version.
constexpr uint8_t kFirstAcceptedMinor = 90;
// size u32, dosTime u16, dosDate u16 after a record's two strings.
constexpr int kRecordTailSize = 8;

int32_t Fail(ArchiveReader& reader, int32_t code) {
  reader.status = code;
  reader.OnError(code, nullptr);
  return code;
}

uint32_t Little16(const uint8_t* bytes) { return static_cast<uint32_t>(bytes[0] | (bytes[1] << 8)); }
uint32_t Little32(const uint8_t* bytes) { return Little16(bytes) | (Little16(bytes + 2) << 16); }

// Major 0 takes any minor version; any other major needs a minor of 90 or more.
bool VersionAccepted(uint8_t major, uint8_t minor) {
  return major == 0 || minor >= kFirstAcceptedMinor;
}

// False when the name or the comment cannot be copied (the entry keeps what it got).
// A name that could not be copied leaves its text unread, so the comment is not read
// after it: it would be taken from the middle of that text, up to 32 KB of wrong bytes
// that could even run the stream past its last volume and ask for a disk that does not
// exist. The table ends at the first failed copy either way.
bool ReadRecord(ArchiveEntry& entry) {
  entry.name = ReadCountedString(nullptr);
  if (entry.name == nullptr) return false;
  entry.comment = ReadCountedString(&entry.commentLength);
  if (entry.comment == nullptr) return false;
  uint8_t tail[kRecordTailSize];
  ReadBytes(tail, kRecordTailSize);
  entry.size = Little32(tail);
  entry.dosTime = static_cast<uint16_t>(Little16(tail + 4));
  entry.dosDate = static_cast<uint16_t>(Little16(tail + 6));
  return true;
}

}  // namespace

bool IsReadableHeader(const uint8_t* header) {
  return HasSignature(header) && VersionAccepted(header[2], header[3]) && header[6] >= kMinWindowBits &&
         header[6] <= kMaxWindowBits;
}

int32_t ReadArchiveHeader(ArchiveReader& reader) {
  uint8_t header[kHeaderSize];
  ReadBytes(header, kHeaderSize);
  if (!HasSignature(header)) return Fail(reader, BadArchive);
  // Handed over before the version test, so a rejected archive still shows its values.
  reader.majorVersion = header[2];
  reader.minorVersion = header[3];
  reader.entryCount = static_cast<int32_t>(Little16(header + 4));
  reader.windowBits = header[6];
  if (!VersionAccepted(header[2], header[3])) return Fail(reader, UnsupportedVersion);
  return Ok;
}

int32_t ReadFileTable(ArchiveReader& reader) {
  const int32_t count = reader.entryCount;
  assert(count >= 0 && count <= 0xFFFF);
  void* block = platform::AllocHeap(sizeof(ArchiveEntry) * static_cast<size_t>(count));
  if (block == nullptr) return Fail(reader, OutOfMemory);
  auto* entries = static_cast<ArchiveEntry*>(block);
  for (int32_t i = 0; i < count; ++i) new (&entries[i]) ArchiveEntry{};
  // The reader owns the table from here on, so the records read before a failure stay
  // with it and Close frees them with the rest (unread records hold no strings).
  reader.entries = entries;
  for (int32_t i = 0; i < count; ++i)
    if (!ReadRecord(entries[i])) return Fail(reader, OutOfMemory);
  return Ok;
}

char* ReadCountedString(int32_t* lengthOut) {
  uint8_t first = 0;
  ReadBytes(&first, 1);
  int32_t length = first;
  if (first >= 0x80) {
    uint8_t second = 0;
    ReadBytes(&second, 1);
    length = (first & 0x7F) * 256 + second;  // 0..32767
  }
  if (lengthOut) *lengthOut = length;  // stored even when the copy fails
  auto* text = static_cast<char*>(platform::AllocHeap(static_cast<size_t>(length) + 1));
  if (text == nullptr) return nullptr;  // the text bytes stay unread
  text[length] = '\0';
  ReadBytes(text, length);
  return text;
}

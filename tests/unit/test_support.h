// Helpers shared by the unit tests: a temporary directory that hands out paths in the
// Windows form the core takes ('\' between components; the POSIX platform layer maps
// them back), files written from bytes, EventLog, a reader host that records every
// event it receives, in order, as a readable line, and the names of table cases.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_entry.h"
#include "archive/archive_reader.h"
#include "archive/volume_stream.h"
#include "codec/bit_input.h"
#include "platform/faults.h"
#include "platform/platform.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// File names travel through the core as bytes in the system's ANSI code page, which is
// what the Win32 calls under it take; the library's own narrow conversions on Windows
// assume UTF-8 instead, and throw on bytes that are not. So the tests convert between
// names and paths here, through the same code page (bytes as they are elsewhere).
std::string NarrowName(const std::filesystem::path& path);
std::filesystem::path PathOfName(const std::string& text);

// A file's last-write time in seconds since 1970 (UTC), INT64_MIN when it cannot be read.
// Through the system's own call: the C++ library's of the 32-bit builds reads file times
// through a 32-bit time_t, and DOS dates reach 2107.
int64_t WriteTimeSeconds(const std::filesystem::path& path);

inline std::string WindowsForm(const std::filesystem::path& path) {
  std::string text = NarrowName(path);
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

// A fresh directory under the system's temp directory, removed with everything in it
// when the object goes. Names given to it may contain '\' to reach subdirectories.
class TempDir {
 public:
  TempDir() {
    namespace fs = std::filesystem;
    static unsigned serial = 0;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    do {
      root_ = fs::temp_directory_path() /
              ("qsetup-" + std::to_string(stamp) + "-" + std::to_string(++serial));
    } while (!fs::create_directory(root_));
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The Windows-form path of name inside the directory (the directory itself for "").
  std::string Path(const std::string& name = "") const {
    return name.empty() ? WindowsForm(root_) : WindowsForm(Native(name));
  }
  std::filesystem::path Native(const std::string& name) const {
    std::string relative = name;
    for (char& c : relative)
      if (c == '\\') c = '/';
    return root_ / PathOfName(relative);
  }
  // Writes bytes to name, creating its directories; returns its Windows-form path.
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::filesystem::path file = Native(name);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }

 private:
  std::filesystem::path root_;
};

// Records every event as a line: "error <code>[ <name>]", "status <notice> <name>",
// "progress <done>/<total>". A name reference is shown as the text it leads to.
class EventLog : public ArchiveReader {
 public:
  std::vector<std::string> events;

  // The answer to the retry query (21): retryAnswer for the first retryLimit queries
  // (all of them when retryLimit is -1), 0 after that.
  int32_t retryAnswer = 0;
  int32_t retryLimit = -1;
  int32_t retriesAsked = 0;
  // When not empty, each query that is answered non-zero first writes this text into
  // the path behind the name reference (as a host that asks for another disk would).
  std::string retryRewrite;
  int32_t progressAnswer = 1;

  // Makes this the reader that receives the stream's and the decoder's events, as a
  // reader's Open does.
  void Register() { activeReader = this; }

  int32_t OnError(int32_t code, void* detail) override {
    // Built by appending: "literal" + std::string&& trips a false -Wrestrict in the
    // mingw-w64 GCC 12 at -O3.
    std::string line = "error ";
    line += std::to_string(code);
    if (detail) line.append(" ").append(*static_cast<char**>(detail));
    events.push_back(line);
    if (code != RetryVolume) return 0;
    ++retriesAsked;
    if (retryLimit >= 0 && retriesAsked > retryLimit) return 0;
    if (retryAnswer != 0 && !retryRewrite.empty()) {
      // The stream's path buffer holds 512 bytes with the NUL.
      char* path = *static_cast<char**>(detail);
      const size_t length = retryRewrite.size() < 511 ? retryRewrite.size() : 511;
      std::memcpy(path, retryRewrite.data(), length);
      path[length] = '\0';
    }
    return retryAnswer;
  }
  void OnStatus(int32_t notice, const char* name) override {
    std::string line = "status ";
    line.append(std::to_string(notice)).append(" ").append(name ? name : "(null)");
    events.push_back(line);
  }
  int32_t OnProgress(int32_t done, int32_t total) override {
    std::string line = "progress ";
    line.append(std::to_string(done)).append("/").append(std::to_string(total));
    events.push_back(line);
    return progressAnswer;
  }
};

// Frees a file table the way the reader's Close does: every text, then the array.
inline void FreeTable(ArchiveEntry* entries, int32_t count) {
  if (entries == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    platform::FreeHeap(entries[i].name);
    platform::FreeHeap(entries[i].comment);
  }
  platform::FreeHeap(entries);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// count bytes of a fixed pseudo-random pattern, different for each seed.
inline Bytes Pattern(size_t count, uint32_t seed = 1) {
  Bytes bytes(count);
  uint32_t state = seed * 2654435761u + 12345u;
  for (uint8_t& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 16);
  }
  return bytes;
}

// Word salad from a small vocabulary (picked by Pattern(size, seed)): text-like input with
// many short and medium repeats.
inline Bytes WordText(size_t size, uint32_t seed, std::initializer_list<const char*> words) {
  const Bytes choice = Pattern(size, seed);
  Bytes text;
  for (size_t k = 0; text.size() < size; ++k) {
    const char* word = words.begin()[choice[k % choice.size()] % words.size()];
    text.insert(text.end(), word, word + std::strlen(word));
  }
  text.resize(size);
  return text;
}

// A follow-on volume: its number (u16 little-endian), then its share of the stream.
inline Bytes FollowOnVolume(uint16_t number, const Bytes& data) {
  return Concat({{static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(number >> 8)}, data});
}

// Base of the tests that read through the process-wide stream: no faults and zeroed
// counters at the start, an EventLog registered as the active reader, and the stream
// closed again whatever the test did.
class StreamTest : public ::testing::Test {
 protected:
  // Every test starts from an input in good order, as at the program's start: a failure
  // that an earlier test left in the input would otherwise become this test's status
  // (the tests also run many to a process, in shards).
  void SetUp() override {
    platform::ResetFaults();
    StartInput([]() -> uint8_t { return 0; });
    DetachInput();
    log.Register();
  }
  void TearDown() override {
    CloseStream();
    platform::ResetFaults();
  }

  // Closes the stream and checks that no block or file it took is still held.
  void CloseAndExpectReleased() {
    CloseStream();
    EXPECT_EQ(platform::Counters().liveBlocks, 0);
    EXPECT_EQ(platform::Counters().openFiles, 0);
  }
  // The next count bytes of the stream through the register.
  Bytes Take(int32_t count) {
    Bytes bytes(static_cast<size_t>(count));
    ReadBytes(bytes.data(), count);
    return bytes;
  }

  TempDir dir;
  EventLog log;
};

// ---- Names of table cases ---------------------------------------------------------------
// Every case of a parameterised suite carries a `name`: letters, digits and '_', unique in
// its instantiation. CaseName (the last argument of INSTANTIATE_TEST_SUITE_P) makes it the
// test's name and PrintTo prints it wherever gtest shows the parameter, so a test reads
// Inputs/WriterRoundTrip.DecoderGivesBackEveryEntryByteForByte/level_5 in ctest, in the
// list and in a failure, never as a dump of the case's bytes. gtest itself stops the
// program at its start on a name that is not valid or repeats one.
//
// gtest finds a PrintTo beside the case type (by the case's namespace), where this one,
// more constrained than gtest's own catch-all, is then chosen: the file that declares a
// case type says `using testsupport::PrintTo;` beside it, and CaseName refuses to compile
// without.

template <typename Case>
concept NamedCase = requires(const Case& c) { std::string_view(c.name); };

template <typename Case>
  requires NamedCase<Case>
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

namespace case_name_lookup {
// Hides testsupport::PrintTo from ordinary lookup, so that the call below finds only what
// gtest's printer finds: the PrintTo of the case's own namespace.
void PrintTo();
template <typename Case>
concept PrintedByName = requires(const Case& c, std::ostream* out) { PrintTo(c, out); };
}  // namespace case_name_lookup

struct CaseNamer {
  template <typename Case>
    requires NamedCase<Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    static_assert(case_name_lookup::PrintedByName<Case>,
                  "declare `using testsupport::PrintTo;` beside the case type");
    return std::string(info.param.name);
  }
};
inline constexpr CaseNamer CaseName{};

// Fixture regeneration runs as a test of the unit suite, so that it writes with the same
// code the tests read with; it exists only when QSETUP_REGENERATE_FIXTURES=1 and is then
// the test suite/Regenerate. Registered, not skipped, in ordinary runs: a run of the
// suite then reports only checks that ran.
bool RegisterRegeneration(const char* suite, void (*body)());

}  // namespace testsupport

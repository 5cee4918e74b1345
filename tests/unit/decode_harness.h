// Drives the entry decoder over archive volumes the way the reader's Open and Extract do,
// without the reader's own operations: volumes held in memory, the stream opened, header
// and table read, EntryDecoder::Init, then DecodeEntry per entry in table order, each
// into an output file (in a temp dir) that is read back, or skipped.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/writer/archive_writer.h"
#include "codec/entry_decoder.h"
#include "tests/support/memory_volumes.h"
#include "tests/unit/test_support.h"

namespace testsupport {

class DecodeHarness {
 public:
  DecodeHarness(const TempDir& dir, EventLog& host) : dir_(dir), host_(host) {}
  ~DecodeHarness() { Close(); }
  DecodeHarness(const DecodeHarness&) = delete;
  DecodeHarness& operator=(const DecodeHarness&) = delete;

  // Holds the volumes as install.q, install.002, ... (in the temp dir, or at firstPath)
  // and opens them. The result is the first failure of the stream, the header or the
  // table, or EntryDecoder::Status.
  int32_t Open(const std::vector<Bytes>& volumes, const std::string& firstPath = "") {
    const std::string path =
        volumes_.AddChain(firstPath.empty() ? dir_.Path("install.q") : firstPath, volumes);
    host_.Register();
    opened_ = true;
    OpenStream(path.c_str());
    if (StreamStatus() != Ok) return StreamStatus();
    if (const int32_t status = ReadArchiveHeader(host_); status != Ok) return status;
    if (const int32_t status = ReadFileTable(host_); status != Ok) return status;
    entryDecoder.Init(host_.windowBits);
    return entryDecoder.Status();
  }

  // Decodes the next entry into a fresh file (read back into output) or skipped.
  int32_t DecodeNext(bool extract, Bytes* output = nullptr) {
    const ArchiveEntry& entry = host_.entries[next_++];
    if (!extract) {
      return entryDecoder.DecodeEntry(platform::kFileError, static_cast<int32_t>(entry.size),
                                      Skipping, entry.name);
    }
    const std::string name = "out" + std::to_string(next_);
    platform::OpenFileRecord record{};
    const std::string path = dir_.Path(name);
    platform::ParsePath(path.c_str(), record);
    const platform::FileHandle file = platform::CreateParsedFile(path.c_str(), record);
    const int32_t result = entryDecoder.DecodeEntry(file, static_cast<int32_t>(entry.size),
                                                    Extracting, entry.name);
    platform::CloseFile(file);
    if (output) {
      std::ifstream in(dir_.Native(name), std::ios::binary);
      output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return result;
  }

  // Every entry extracted in order; stops at the first failure, whose code it returns.
  int32_t ExtractAll(std::vector<Bytes>& outputs) {
    outputs.assign(static_cast<size_t>(host_.entryCount), Bytes{});
    for (int32_t k = 0; k < host_.entryCount; ++k) {
      if (const int32_t result = DecodeNext(true, &outputs[static_cast<size_t>(k)]); result != Ok)
        return result;
    }
    return Ok;
  }

  void Close() {
    if (!opened_) return;
    opened_ = false;
    CloseStream();
    entryDecoder.FreeWindow();
    FreeTable(host_.entries, host_.entryCount);
    host_.entries = nullptr;
  }

 private:
  const TempDir& dir_;
  EventLog& host_;
  MemoryVolumes volumes_;
  bool opened_ = false;
  int32_t next_ = 0;
};

// Writes entries with options and extracts them all again; the decoder's first failure,
// or -1 when the writer refused.
inline int32_t RoundTrip(const std::vector<WriterEntry>& entries, const WriterOptions& options,
                         std::vector<Bytes>& outputs) {
  const WriterResult written = WriteArchive(entries, options);
  if (written.status != WriterStatus::kOk) return -1;
  TempDir dir;
  EventLog host;
  DecodeHarness harness(dir, host);
  if (const int32_t status = harness.Open(written.volumes); status != Ok) return status;
  return harness.ExtractAll(outputs);
}

}  // namespace testsupport

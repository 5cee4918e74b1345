// The streaming writer: the table goes out first (the sizes are known before any byte is
// read), then the entries are read, parsed and coded piece by piece, and the coded bytes
// are cut into volumes as they come. Memory stays bounded: the input is held in one
// buffer of the window, a read-ahead and the parse's lookahead, which slides forward;
// the parse keeps its own tables of the window's size; the coder's output leaves after
// every piece.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "archive/writer/archive_writer.h"
#include "codec/encoder/lz_parser.h"
#include "codec/encoder/step_encoder.h"
#include "codec/step_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

inline constexpr size_t kVolumeNumberSize = 2;
inline constexpr int32_t kMaxVolumes = 65535;  // the number is 16 bits
// Input parsed between two reports and two hand-overs of coded bytes: often enough for a
// progress line at the slowest level, rarely enough to cost nothing.
inline constexpr size_t kParseStep = 64 * 1024;
// Bytes read at once, at least; with a larger window, a window's worth.
inline constexpr size_t kMinReadAhead = 1 << 20;

bool ValidFaultIndex(int32_t index, size_t count) {
  return index == -1 || (index >= 0 && static_cast<size_t>(index) < count);
}

WriterStatus CheckOptions(const std::vector<StreamEntry>& entries, const WriterOptions& options) {
  if (options.windowBits < static_cast<int>(kWriterMinWindowBits) ||
      options.windowBits > static_cast<int>(kWriterMaxWindowBits)) {
    return WriterStatus::kBadWindowBits;
  }
  if (options.level < kMinLevel || options.level > kMaxLevel) return WriterStatus::kBadLevel;
  if (options.volumeSize != 0 && options.volumeSize <= kVolumeNumberSize) {
    return WriterStatus::kBadVolumeSize;  // a follower must carry at least one byte
  }
  if (entries.size() > kWriterMaxEntries) return WriterStatus::kTooManyEntries;
  uint64_t total = 0;
  for (const StreamEntry& entry : entries) {
    const WriterStatus status =
        CheckEntryLimits(entry.name.size(), entry.comment.size(), entry.size);
    if (status != WriterStatus::kOk) return status;
    total += entry.size;
  }
  if (total > kWriterMaxTotalSize) return WriterStatus::kInputTooLarge;
  const WriterTestFaults& faults = options.testFaults;
  if (!ValidFaultIndex(faults.badChecksumEntry, entries.size()) ||
      !ValidFaultIndex(faults.overrunEntry, entries.size()) ||
      !ValidFaultIndex(faults.negativeSizeEntry, entries.size())) {
    return WriterStatus::kBadTestFault;
  }
  return WriterStatus::kOk;
}

// The overrun fault needs a last byte to replace and one byte before it to copy from.
bool OverrunPlaceable(const std::vector<StreamEntry>& entries, const std::vector<size_t>& order,
                      int32_t index) {
  if (index < 0) return true;
  uint64_t before = 0;
  for (int32_t k = 0; k < index; ++k) before += entries[order[static_cast<size_t>(k)]].size;
  const uint64_t size = entries[order[static_cast<size_t>(index)]].size;
  return size >= 1 && before + size >= 2;
}

// Replaces the entry's last step by literals and, for its last byte, a 3-byte match at
// offset 1: the step runs two bytes past the entry's end.
void MakeOverrun(std::vector<LzStep>& steps) {
  const int32_t last = steps.back().length;
  steps.pop_back();
  for (int32_t k = 0; k + 1 < last; ++k) steps.push_back(LzStep{1, 0});
  steps.push_back(LzStep{3, 1});
}

// The entries' bytes as one sequence, of which the buffer holds [base, base + filled):
// the window behind the parse, the parse's position and what has been read ahead. Reading
// goes on across entries, as the parse looks a few kilobytes past the entry it is in.
class InputWindow {
 public:
  InputWindow(const std::vector<StreamEntry>& entries, const std::vector<size_t>& order,
              EntrySource& source, uint64_t total, size_t windowSize)
      : entries_(entries),
        order_(order),
        source_(source),
        total_(total),
        keep_(windowSize + 16),
        readAhead_(std::max(kMinReadAhead, windowSize)) {
    // Never more than the whole input: a small archive needs no large buffer.
    const uint64_t capacity = keep_ + readAhead_ + kParseStep + kParseLookahead;
    buffer_.resize(static_cast<size_t>(std::min<uint64_t>(capacity, std::max<uint64_t>(total, 1))));
  }
  ~InputWindow() {
    if (open_) source_.Close();
  }

  // Byte pos of the input is Data()[pos] for pos in [Base(), End()). The parse numbers
  // the input's bytes from the start of the archive; this base pointer, which lies
  // before the buffer once it has slid, lets it index the buffer with those numbers
  // unchanged (only positions inside the buffer are ever read through it).
  const uint8_t* Data() const { return buffer_.data() - base_; }
  uint64_t Base() const { return base_; }
  uint64_t End() const { return base_ + filled_; }

  // Makes [from - keep, need) present (need clamped to the input's end), reading ahead.
  // Data() may change. kOk, or the failure with the entry's index in failedEntry.
  WriterStatus Provide(uint64_t from, uint64_t need, size_t& failedEntry) {
    need = std::min(need, total_);
    if (End() >= need) return WriterStatus::kOk;
    const uint64_t keepFrom = from > keep_ ? from - keep_ : 0;
    if (keepFrom > base_) Slide(keepFrom);
    // Fill the buffer: a read of several hundred kilobytes at least, not a sliver.
    while (filled_ < buffer_.size() && End() < total_) {
      const WriterStatus status = ReadSome(failedEntry);
      if (status != WriterStatus::kOk) return status;
    }
    return WriterStatus::kOk;
  }

 private:
  void Slide(uint64_t newBase) {
    const size_t drop = static_cast<size_t>(newBase - base_);
    std::memmove(buffer_.data(), buffer_.data() + drop, filled_ - drop);
    filled_ -= drop;
    base_ = newBase;
  }

  // Reads what the open entry has (opening the next when needed) into the free room.
  WriterStatus ReadSome(size_t& failedEntry) {
    while (!open_ || left_ == 0) {
      if (open_) {
        source_.Close();
        open_ = false;
      }
      const size_t index = order_[next_];
      if (!source_.Open(index)) {
        failedEntry = index;
        return WriterStatus::kReadFailed;
      }
      open_ = true;
      current_ = index;
      left_ = entries_[index].size;
      ++next_;
    }
    const size_t room = static_cast<size_t>(std::min<uint64_t>(buffer_.size() - filled_, left_));
    const int64_t got = source_.Read(buffer_.data() + filled_, room);
    if (got == EntrySource::kSourceChanged) {
      failedEntry = current_;
      return WriterStatus::kInputChanged;
    }
    if (got < 0 || static_cast<uint64_t>(got) > room) {
      failedEntry = current_;
      return WriterStatus::kReadFailed;
    }
    if (got == 0) {  // the entry ended before the size the table holds
      failedEntry = current_;
      return WriterStatus::kInputChanged;
    }
    filled_ += static_cast<size_t>(got);
    left_ -= static_cast<uint64_t>(got);
    return WriterStatus::kOk;
  }

  const std::vector<StreamEntry>& entries_;
  const std::vector<size_t>& order_;
  EntrySource& source_;
  const uint64_t total_;
  const size_t keep_;
  const size_t readAhead_;
  Bytes buffer_;
  uint64_t base_ = 0;
  size_t filled_ = 0;
  size_t next_ = 0;      // place in order_ of the next entry to open
  size_t current_ = 0;   // index of the open entry
  bool open_ = false;
  uint64_t left_ = 0;    // bytes of the open entry not yet read
};

// Cuts the archive's bytes into volumes of at most volumeSize bytes (0: one volume),
// each follower beginning with its 16-bit number. A volume is begun only when a byte
// needs it, so an archive that fits has one volume, as the in-memory cut makes.
class VolumeCutter {
 public:
  VolumeCutter(VolumeSink& sink, uint32_t volumeSize) : sink_(sink), volumeSize_(volumeSize) {}

  WriterStatus Put(const uint8_t* data, size_t size) {
    while (size > 0) {
      if (room_ == 0) {
        const WriterStatus status = NextVolume();
        if (status != WriterStatus::kOk) return status;
      }
      const size_t n = static_cast<size_t>(std::min<uint64_t>(room_, size));
      if (!sink_.Write(data, n)) return WriterStatus::kWriteFailed;
      written_ += n;
      if (volumeSize_ != 0) room_ -= n;
      data += n;
      size -= n;
    }
    return WriterStatus::kOk;
  }

  WriterStatus Finish() {
    if (volumes_ > 0 && !sink_.EndVolume()) return WriterStatus::kWriteFailed;
    return WriterStatus::kOk;
  }

  uint64_t Written() const { return written_; }
  int32_t Volumes() const { return volumes_; }

 private:
  WriterStatus NextVolume() {
    if (volumes_ > 0 && !sink_.EndVolume()) return WriterStatus::kWriteFailed;
    if (volumes_ == kMaxVolumes) return WriterStatus::kTooManyVolumes;
    ++volumes_;
    if (!sink_.BeginVolume(volumes_)) return WriterStatus::kCreateFailed;
    room_ = volumeSize_ == 0 ? UINT64_MAX : volumeSize_;
    if (volumes_ > 1) {
      const uint8_t number[kVolumeNumberSize] = {static_cast<uint8_t>(volumes_),
                                                 static_cast<uint8_t>(volumes_ >> 8)};
      if (!sink_.Write(number, sizeof number)) return WriterStatus::kWriteFailed;
      written_ += sizeof number;
      room_ -= sizeof number;
    }
    return WriterStatus::kOk;
  }

  VolumeSink& sink_;
  const uint32_t volumeSize_;
  int32_t volumes_ = 0;
  uint64_t room_ = 0;  // bytes the open volume still takes
  uint64_t written_ = 0;
};

void EncodeSteps(StepEncoder& encoder, const std::vector<LzStep>& steps, const uint8_t* data,
                 uint64_t pos) {
  for (const LzStep& step : steps) {
    if (step.length == 1) {
      encoder.Literal(data[pos]);
    } else {
      encoder.Match(step.length, step.offset);
    }
    pos += static_cast<uint64_t>(step.length);
  }
}

// The coding of all entries, piece by piece; shares the caller's input, coder and cutter.
class StreamCoder {
 public:
  StreamCoder(const std::vector<StreamEntry>& entries, const std::vector<size_t>& order,
              EntrySource& source, VolumeCutter& cutter, const WriterOptions& options,
              uint64_t total)
      : entries_(entries),
        order_(order),
        cutter_(cutter),
        options_(options),
        total_(total),
        windowSize_(size_t{1} << options.windowBits),
        input_(entries, order, source, total, windowSize_),
        encoder_(static_cast<uint32_t>(options.windowBits)),
        parser_(input_.Data(), static_cast<size_t>(total), static_cast<int32_t>(windowSize_),
                ParserOptionsForLevel(options.level)) {}

  WriterStatus Run(size_t& failedEntry) {
    uint64_t begin = 0;
    for (size_t k = 0; k < order_.size(); ++k) {
      const uint64_t end = begin + entries_[order_[k]].size;
      const WriterStatus status = CodeEntry(k, begin, end, failedEntry);
      if (status != WriterStatus::kOk) return status;
      begin = end;
    }
    if (!Report(total_, kNoEntry)) return WriterStatus::kStopped;
    coded_.clear();
    encoder_.Finish(coded_);
    return cutter_.Put(coded_.data(), coded_.size());
  }

 private:
  bool Report(uint64_t done, size_t entry) const {
    return options_.progress == nullptr ||
           options_.progress(options_.progressContext, done, total_, entry);
  }

  WriterStatus CodeEntry(size_t place, uint64_t begin, uint64_t end, size_t& failedEntry) {
    const size_t index = order_[place];
    uint16_t checksum = 0;
    uint64_t pos = begin;
    do {
      if (!Report(pos, index)) return WriterStatus::kStopped;
      const uint64_t limit = std::min(end, pos + kParseStep);
      WriterStatus status = input_.Provide(pos, limit + kParseLookahead, failedEntry);
      if (status != WriterStatus::kOk) return status;
      parser_.MoveData(input_.Data());
      steps_.clear();
      const uint64_t stop = parser_.Parse(static_cast<size_t>(pos), static_cast<size_t>(end),
                                          static_cast<size_t>(limit), steps_);
      if (stop == end && options_.testFaults.overrunEntry == static_cast<int32_t>(place)) {
        MakeOverrun(steps_);
      }
      EncodeSteps(encoder_, steps_, input_.Data(), pos);
      checksum = FoldChecksum(checksum, input_.Data() + pos, static_cast<size_t>(stop - pos));
      pos = stop;
      status = HandOver();
      if (status != WriterStatus::kOk) return status;
    } while (pos < end);
    if (options_.testFaults.badChecksumEntry == static_cast<int32_t>(place)) checksum ^= 1;
    encoder_.EntryChecksum(checksum);
    return WriterStatus::kOk;
  }

  // The coded bytes made so far go to the volumes.
  WriterStatus HandOver() {
    coded_.clear();
    encoder_.TakeBytes(coded_);
    return cutter_.Put(coded_.data(), coded_.size());
  }

  const std::vector<StreamEntry>& entries_;
  const std::vector<size_t>& order_;
  VolumeCutter& cutter_;
  const WriterOptions& options_;
  const uint64_t total_;
  const size_t windowSize_;
  InputWindow input_;
  StepEncoder encoder_;
  LzParser parser_;
  std::vector<LzStep> steps_;
  Bytes coded_;
};

StreamResult WriteStream(const std::vector<StreamEntry>& entries, EntrySource& source,
                         VolumeSink& sink, const WriterOptions& options) {
  StreamResult result;
  result.status = CheckOptions(entries, options);
  if (result.status != WriterStatus::kOk) return result;
  const std::vector<size_t> order = ArchiveOrder(entries, options.order);
  if (!OverrunPlaceable(entries, order, options.testFaults.overrunEntry)) {
    result.status = WriterStatus::kBadTestFault;
    return result;
  }
  uint64_t total = 0;
  for (const StreamEntry& entry : entries) total += entry.size;
  VolumeCutter cutter(sink, options.volumeSize);
  const Bytes table = EncodeHeaderAndTable(entries, options);
  result.status = cutter.Put(table.data(), table.size());
  if (result.status == WriterStatus::kOk) {
    StreamCoder coder(entries, order, source, cutter, options, total);
    result.status = coder.Run(result.failedEntry);
  }
  if (result.status == WriterStatus::kOk) result.status = cutter.Finish();
  result.archiveBytes = cutter.Written();
  result.volumeCount = cutter.Volumes();
  return result;
}

}  // namespace

StreamResult WriteArchiveStream(const std::vector<StreamEntry>& entries, EntrySource& source,
                                VolumeSink& sink, const WriterOptions& options) {
  try {
    return WriteStream(entries, source, sink, options);
  } catch (const std::bad_alloc&) {
    StreamResult result;
    result.status = WriterStatus::kOutOfMemory;
    return result;
  }
}

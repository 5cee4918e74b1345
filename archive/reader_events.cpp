// The reader's event operations with their default answers, and the process-wide
// registration through which the stream and the decoder reach the one open reader.
#include "archive/archive_reader.h"

ArchiveReader* activeReader = nullptr;

namespace {

// Without an active reader an event has nobody to reach; the answers are then the
// defaults (no retry, go on), so a stray event can neither crash nor loop. Every
// construction of a reader sets these same three as the entry points.
int32_t ForwardError(int32_t code, void* detail) {
  return activeReader ? activeReader->OnError(code, detail) : 0;
}
void ForwardStatus(int32_t notice, const char* name) {
  if (activeReader) activeReader->OnStatus(notice, name);
}
int32_t ForwardProgress(int32_t done, int32_t total) {
  return activeReader ? activeReader->OnProgress(done, total) : 1;
}

}  // namespace

ArchiveReader::ArchiveReader() {
  RaiseError = ForwardError;
  RaiseStatus = ForwardStatus;
  RaiseProgress = ForwardProgress;
}

ArchiveReader::~ArchiveReader() {
  if (activeReader == this) activeReader = nullptr;
}

int32_t ArchiveReader::OnError(int32_t /*code*/, void* /*detail*/) { return 0; }
void ArchiveReader::OnStatus(int32_t /*notice*/, const char* /*name*/) {}
int32_t ArchiveReader::OnProgress(int32_t /*done*/, int32_t /*total*/) { return 1; }

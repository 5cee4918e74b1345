// Extraction of one entry at a time: where its file goes, whether an existing file is
// replaced, and the temporary file that becomes it once the entry checked out.
#include "tools/kit/read/extract.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "archive/output_files.h"
#include "platform/leftovers.h"
#include "tools/kit/files.h"
#include "tools/kit/path_clash.h"
#include "tools/kit/paths.h"
#include "tools/kit/read/entries.h"

namespace {

// A file, a link or anything else is at path (a dangling link counts: it would be
// followed when written through).
bool SomethingAt(const std::string& path) {
  std::error_code code;
  return std::filesystem::exists(std::filesystem::symlink_status(path, code));
}

// The link on the way from dest to the folder of path that leads out of dest, or empty
// when that folder, as the system resolves it, lies inside dest. dest itself may be a
// link: the user chose it; only what is found below it is held to it.
std::string LinkLeadingOut(const std::string& path, const std::string& dest) {
  namespace fs = std::filesystem;
  const fs::path top(dest.empty() ? "." : dest);
  const fs::path folder = fs::path(path).parent_path();
  if (folder.empty() || IsInside(folder, top)) return "";
  std::error_code code;
  fs::path at = top;
  for (const fs::path& part : folder.lexically_relative(top)) {
    at /= part;
    if (fs::is_symlink(fs::symlink_status(at, code))) return at.string();
  }
  return folder.string();  // led out some other way: named by the folder itself
}

// The words for a failed write, with the system's reason when it told one.
std::string WriteErrorText(const std::string& consequence) {
  const int reason = errno;
  std::string text = "write error";
  if (reason != 0) text += ": " + std::generic_category().message(reason);
  return text + " (" + consequence + ")";
}

// Copies after the first are NAME.2.damaged, NAME.3.damaged, ... up to this many.
constexpr int kCopyNamesTried = 1000;

}  // namespace

bool HasControlCharacter(const char* storedName) {
  for (const char* p = storedName; *p != '\0'; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) return true;
  return false;
}

std::string RefusalReason(const char* storedName) {
  if (*storedName == '\0') return "refused: an empty name";
  if (HasControlCharacter(storedName)) return "refused: the name holds a control character";
#ifdef _WIN32
  const char* start = storedName;
  for (const char* p = storedName;; ++p) {
    if (*p == '\0' || *p == '\\' || *p == '/') {
      const bool dot = p - start == 1 && *start == '.';
      if (!dot && IsReservedWindowsName(start, p))
        return "refused: Windows reserves this name (a device, or a trailing dot or blank)";
      if (*p == '\0') break;
      start = p + 1;
    }
  }
#else
  // Parts of dots (and blanks) other than ".." do stay here, but Windows drops a part's
  // trailing dots and blanks and would take them for "..": refused on every system, so
  // that an archive extracts alike everywhere, and said so rather than as a climb.
  const char* start = storedName;
  for (const char* p = storedName;; ++p) {
    if (*p == '\0' || *p == '\\' || *p == '/') {
      const std::string part(start, p);
      if (part != ".." && part.find("..") != std::string::npos &&
          part.find_first_not_of(". ") == std::string::npos)
        return "refused: a part of the name made of dots ('" + part +
               "'), which Windows reads as '..'";
      if (*p == '\0') break;
      start = p + 1;
    }
  }
#endif
  return "refused: the name would leave the destination folder";
}

EntryExtractor::EntryExtractor(ReaderHost& reader, ExtractSettings settings,
                               OverwriteDecider& decider, Reporter& reporter)
    : reader_(reader), settings_(std::move(settings)), decider_(decider), reporter_(reporter) {}

EntryExtractor::~EntryExtractor() {
  // Deepest first: a folder is noted after the one it lies in. remove takes an empty
  // folder only, so nothing that holds a file, the user's or ours, is touched.
  std::error_code code;
  for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) {
    if (std::filesystem::is_empty(it->path, code)) std::filesystem::remove(it->path, code);
    platform::ForgetLeftover(it->leftover);
  }
}

void EntryExtractor::Problem(const std::string& subject, const std::string& text,
                             Severity severity) {
  reporter_.Report({subject, text, severity});
}

// The target of entry, or empty (with the reason reported) when it is not written:
// a refused name, or an existing file the decision keeps. stop is set for a stop answer.
std::string EntryExtractor::Target(const ArchiveEntry& entry, bool& stop, FileFate& fate) {
  std::string path;
  // A control character in a file name (an escape sequence, a line break) would act on
  // whatever later shows or parses the name: refused as a name leaving the folder is.
  if (HasControlCharacter(entry.name) ||
      !EntryOutputPath(settings_.destDir, entry.name, settings_.flat, settings_.page, path)) {
    Problem(ForDisplay(NameForSystem(entry.name, settings_.page)), RefusalReason(entry.name),
            Severity::kError);
    fate = FileFate::kNotWritten;
    return "";
  }
  if (!FolderStaysInside(path)) {
    fate = FileFate::kNotWritten;
    return "";
  }
  if (!SomethingAt(path)) return path;
  if (const std::string* earlier = WrittenBefore(path)) {
    Problem(path,
            "not written: entry " + EntryName(entry) + " would replace entry " + *earlier +
                ", written there in this run",
            Severity::kWarning);
    fate = FileFate::kKeptExisting;
    return "";
  }
  switch (decider_.Decide(path)) {
    case OverwriteAction::kReplace:
      return path;
    case OverwriteAction::kKeep:
      Problem(path, "exists, not replaced", Severity::kWarning);
      fate = FileFate::kKeptExisting;
      return "";
    case OverwriteAction::kStop:
      stop = true;
      return "";
  }
  return "";
}

// Entries come folder by folder, so the last folder found inside is remembered: one
// look at the folders above an entry per folder, not per entry.
bool EntryExtractor::FolderStaysInside(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (!folder.empty() && folder == insideFolder_) return true;
  const std::string link = LinkLeadingOut(path, settings_.destDir);
  if (!link.empty()) {
    Problem(path, "refused: " + link + " is a link that leads out of the destination folder",
            Severity::kError);
    return false;
  }
  insideFolder_ = folder;
  return true;
}

std::string EntryExtractor::EntryName(const ArchiveEntry& entry) const {
  return ForDisplay(NameForSystem(entry.name, settings_.page));
}

// Looked up by the folded name (one lookup, however many files were written), then
// confirmed by identity, so that two names of one file on a system that ignores case are
// caught and two files whose names differ only in case elsewhere are not.
const std::string* EntryExtractor::WrittenBefore(const std::string& path) const {
  const auto found = written_.find(FoldedAscii(path));
  if (found == written_.end() || !SamePlace(found->second.path, path)) return nullptr;
  return &found->second.entry;
}

std::string EntryExtractor::FreeCopyName(const std::string& path) {
  if (!entryPathsMade_) {
    for (int32_t i = 0; i < reader_.entryCount; ++i) {
      std::string other;
      if (reader_.entries[i].name != nullptr &&
          EntryOutputPath(settings_.destDir, reader_.entries[i].name, settings_.flat, settings_.page, other))
        entryPaths_.insert(FoldedAscii(other));
    }
    entryPathsMade_ = true;
  }
  for (int n = 1; n <= kCopyNamesTried; ++n) {
    std::string name = path;  // appended: "." + a temporary trips GCC 12's -Wrestrict
    if (n > 1) name += '.' + std::to_string(n);
    name += ".damaged";
    if (!entryPaths_.count(FoldedAscii(name)) && !SomethingAt(name)) return name;
  }
  return "";
}

// Makes output hold the bytes the decoder took from the archive's data for the damaged
// entry, and no other: those it held back in its window are written (all of an entry
// smaller than the window are among them), those it wrote after the data ended (decoded
// from nothing) are cut off. False, with the entry failed, when that cannot be done: a
// copy short of bytes decoded, or padded past them, would pass for what was saved.
bool EntryExtractor::HoldsDecodedBytes(EntryOutput& output, const std::string& path,
                                       EntryOutcome& outcome) {
  if (!reader_.WriteHeldBytes(output.Handle(), output.Size())) {
    Problem(path, WriteErrorText("the damaged copy is not kept"), Severity::kError);
    outcome.fate = FileFate::kCopyFailed;
    return false;
  }
  const uint64_t decoded = reader_.DecodedBytes();
  std::string error;
  if (output.Size() > decoded && !output.CutTo(decoded, error)) {
    Problem(path, error + " (the damaged copy is not kept)", Severity::kError);
    outcome.fate = FileFate::kCopyFailed;
    return false;
  }
  return true;
}

// Puts the bytes of a damaged entry, decoded into output for path, at a free name beside
// it, which the outcome carries to the report.
void EntryExtractor::KeepDamaged(EntryOutput& output, const ArchiveEntry& entry,
                                 const std::string& path, EntryOutcome& outcome) {
  // An empty copy would be reported as bytes saved where none were: the output discards it.
  if (output.Empty()) {
    outcome.fate = FileFate::kNoCopy;
    return;
  }
  const std::string copy = FreeCopyName(path);
  if (copy.empty()) {
    Problem(path, "no free name for the damaged copy", Severity::kError);
    outcome.fate = FileFate::kCopyFailed;
    return;
  }
  output.Retarget(copy);
  const uint64_t bytes = output.Size();
  std::string error;
  if (!output.Commit({entry.dosDate, entry.dosTime}, settings_.localTime, error)) {
    Problem(copy, error, Severity::kError);
    outcome.fate = FileFate::kCopyFailed;
    return;
  }
  outcome.fate = FileFate::kCopyKept;
  outcome.copy = copy;
  outcome.copyBytes = bytes;
}

bool EntryExtractor::Extract(const ArchiveEntry& entry, WorstSeverity& worst, EntryOutcome& outcome) {
  bool stop = false;
  const std::string path = Target(entry, stop, outcome.fate);
  if (stop) {
    worst.Note(Severity::kStopped);
    return false;
  }
  if (path.empty()) return DecodeInto(reader_, platform::kFileError, worst);
  EntryOutput output;
  std::string error;
  if (!output.Begin(path, error, &madeFolders_)) {
    Problem(path, error, Severity::kError);
    outcome.fate = FileFate::kNotWritten;
    return DecodeInto(reader_, platform::kFileError, worst);
  }
  if (!DecodeInto(reader_, output.Handle(), worst)) {
    if (settings_.keepDamaged && StateFor(reader_.LastResult()) == EntryState::kDamaged &&
        !reader_.StoppedBy(reader_.LastResult())) {
      if (HoldsDecodedBytes(output, path, outcome)) KeepDamaged(output, entry, path, outcome);
    }
    return false;  // the output discards its file unless kept
  }
  if (!output.Commit({entry.dosDate, entry.dosTime}, settings_.localTime, error)) {
    Problem(path, error, Severity::kError);
    outcome.fate = FileFate::kNotWritten;
    return true;
  }
  outcome.fate = FileFate::kWritten;
  written_[FoldedAscii(path)] = {path, EntryName(entry)};
  return true;
}

// Walks the inputs of a new archive. Folders are walked without following links to
// folders (a link loop would never end); files behind links are taken like files.
#include "tools/kit/create/inputs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "archive/output_files.h"
#include "archive/volume_names.h"
#include "archive/writer/archive_writer.h"
#include "tools/kit/files.h"
#include "tools/kit/path_clash.h"
#include "tools/kit/paths.h"
#include "tools/kit/dos_time.h"

namespace fs = std::filesystem;

// On POSIX systems through stat and utimensat: the library's file clock counts nanoseconds
// in 64 bits and ends in 2262, so a file dated later would read as 0 and be stamped
// wrongly.
int64_t ModifiedSeconds(const fs::path& path) {
#ifndef _WIN32
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_mtim.tv_sec) : 0;
#else
  std::error_code code;
  const fs::file_time_type time = fs::last_write_time(path, code);
  if (code) return 0;
  using namespace std::chrono;
  return duration_cast<seconds>(file_clock::to_sys(time).time_since_epoch()).count();
#endif
}

bool SetModifiedSeconds(const fs::path& path, int64_t secondsSince1970) {
#ifndef _WIN32
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(secondsSince1970), 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
#else
  using namespace std::chrono;
  std::error_code code;
  fs::last_write_time(path, file_clock::from_sys(sys_seconds(seconds(secondsSince1970))), code);
  return !code;
#endif
}

std::string OutputFileClash(const std::vector<InputFile>& files, const std::string& outputFile) {
  if (outputFile.empty()) return "";
  InputPaths inputs;
  for (const InputFile& file : files) inputs.AddFile(file.path, "the input " + file.path + ", which is being read");
  return StandardOutputClash(inputs, outputFile);
}

std::vector<StreamEntry> EntriesOf(const std::vector<InputFile>& files, bool localTime) {
  std::vector<StreamEntry> entries(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    entries[i].name = files[i].storedName;
    entries[i].size = files[i].size;
    DosDateTime time;
    ToDosDateTime(files[i].modified, localTime, time);
    entries[i].dosDate = time.date;
    entries[i].dosTime = time.time;
  }
  return entries;
}

uint64_t TotalBytes(const std::vector<InputFile>& files) {
  uint64_t total = 0;
  for (const InputFile& file : files) total += file.size;
  return total;
}

namespace {

bool ForbiddenInWindowsNames(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*';
}

// The path as the file system names it after resolving what exists of it, for telling
// whether two paths are one file.
std::string Resolved(const fs::path& path) {
  std::error_code code;
  const fs::path resolved = fs::weakly_canonical(path, code);
  return code ? fs::absolute(path, code).lexically_normal().string() : resolved.string();
}

// The archive being written, the old set's followers and the writer's temporary files:
// never input, or a second run of "c all.q ." would pack the first run's archive into the
// new one. A file that only bears a follower's name (z.002 beside z.q, holding anything
// else) is the user's data and is stored like any other.
class OwnFiles {
 public:
  explicit OwnFiles(const std::string& archive) {
    const fs::path first = Resolved(fs::path(archive));
    folder_ = first.parent_path().string();
    name_ = first.filename().string();
  }

  bool Holds(const fs::path& path) const {
    const fs::path resolved = Resolved(path);
    if (resolved.parent_path().string() != folder_) return false;
    std::string name = resolved.filename().string();
    if (name == name_) return true;
    // The volume writer's temporary names (".qarc" SALT "." N ".qtmp", beside the volumes):
    // this run's, or those a killed run left.
    const std::string kPrefix = ".qarc", kSuffix = ".qtmp";
    if (name.size() > kPrefix.size() + kSuffix.size() && name.compare(0, kPrefix.size(), kPrefix) == 0 &&
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
      return true;
    return false;
  }

  // The volume number of an older set's follower at path: a file under a follower's
  // name that begins with that same number, as every volume after the first does; 0
  // for any other file.
  int32_t OldVolume(const fs::path& path) const {
    const fs::path resolved = Resolved(path);
    if (resolved.parent_path().string() != folder_) return 0;
    const int32_t number = FollowerNumber(name_.c_str(), resolved.filename().string().c_str());
    return number != 0 && FileLeadNumber(path) == number ? number : 0;
  }

  const std::string& Name() const { return name_; }

 private:
  std::string folder_;
  std::string name_;
};

// A '\' inside one name of the system (possible where '/' alone separates folders) would
// become a folder in the stored name.
bool HoldsWindowsSeparator(const std::string& systemName) {
#ifdef _WIN32
  (void)systemName;
  return false;
#else
  return systemName.find('\\') != std::string::npos;
#endif
}

struct Walker {
  CodePage page;
  const OwnFiles& own;
  std::vector<InputFile>& files;
  Reporter& reporter;
  // Each stored name in Windows' folded case, with its index in files: a second file
  // under a name that folds the same would overwrite the first on extraction.
  std::map<std::string, size_t> taken;
  // Each folder above a stored file, folded the same way, with the name as first spelled
  // and the file that brought it: Windows makes one folder of two spellings, and cannot
  // make a folder where a file of its name is.
  std::map<std::string, std::pair<std::string, size_t>> folders;
  // A file or folder that cannot be read is fatal instead of left out: for a disc that
  // must hold every file of its payload.
  bool unreadableIsFatal = false;
  FileSizeLimit limit;
  bool failed = false;  // an input could not be taken: nothing may be written

  void Report(const std::string& subject, const std::string& text, Severity severity) {
    reporter.Report({subject, text, severity});
    failed = failed || severity != Severity::kWarning;
  }

  void Unreadable(const std::string& subject, const std::string& reason) {
    Report(subject, (unreadableIsFatal ? "cannot read" : "skipped: cannot read") + reason,
           unreadableIsFatal ? Severity::kError : Severity::kWarning);
  }

  std::string Folded(const std::string& storedName) const { return UpperInPage(storedName, page); }
  std::string Shown(const std::string& storedName) const { return ForDisplay(NameForSystem(storedName.c_str(), page)); }

  // The clash of the folders above storedName with a file or another spelling, or "".
  std::string FolderClash(const std::string& storedName) const {
    for (size_t slash = storedName.find('\\'); slash != std::string::npos; slash = storedName.find('\\', slash + 1)) {
      const std::string folder = storedName.substr(0, slash);
      const auto file = taken.find(Folded(folder));
      if (file != taken.end())
        return "its folder " + Shown(folder) + " would have the name of the file " + files[file->second].path +
               " (Windows does not tell names apart by case)";
      const auto other = folders.find(Folded(folder));
      if (other != folders.end() && other->second.first != folder)
        return "its folder " + Shown(folder) + " differs only in case from the folder " + Shown(other->second.first) +
               " of " + files[other->second.second].path + " (Windows takes them for one)";
    }
    const auto folder = folders.find(Folded(storedName));
    if (folder != folders.end())
      return "would be stored as " + Shown(storedName) + ", the name of the folder " + Shown(folder->second.first) +
             " of " + files[folder->second.second].path + " (Windows does not tell names apart by case)";
    return "";
  }

  // False, reported, when the name is already taken: silently for the same file reached
  // twice, fatally for another file or where a folder of the name is.
  bool Claim(const fs::path& path, const std::string& storedName) {
    const std::string clash = FolderClash(storedName);
    if (!clash.empty()) {
      Report(path.string(), clash, Severity::kError);
      return false;
    }
    const auto found = taken.find(Folded(storedName));
    if (found == taken.end()) {
      taken.emplace(Folded(storedName), files.size());
      for (size_t slash = storedName.find('\\'); slash != std::string::npos; slash = storedName.find('\\', slash + 1))
        folders.emplace(Folded(storedName.substr(0, slash)), std::make_pair(storedName.substr(0, slash), files.size()));
      return true;
    }
    const InputFile& earlier = files[found->second];
    if (earlier.storedName == storedName && Resolved(earlier.path) == Resolved(path))
      return false;
    if (earlier.storedName == storedName)
      Report(path.string(), "would be stored as " + Shown(storedName) + ", the same name as " + earlier.path,
             Severity::kError);
    else
      Report(path.string(), "would be stored as " + Shown(storedName) + ", which is taken by " + earlier.path +
                                " (Windows does not tell names apart by case)",
             Severity::kError);
    return false;
  }

  // False, reported, for a volume of an older set of the archive's name: it is replaced
  // or removed by this run, never stored. Left out with a warning when a folder brought
  // it; refused when the user named it, as that file cannot be both.
  bool TakeUnlessOldVolume(const fs::path& path, bool named) {
    const int32_t number = own.OldVolume(path);
    if (number == 0) return true;
    const std::string what = "volume " + std::to_string(number) + " of an older archive named " + own.Name();
    if (named)
      Report(path.string(), what + ", not stored in a new one; nothing written", Severity::kError);
    else
      Report(path.string(), what + ", left out", Severity::kWarning);
    return false;
  }

  void AddFile(const fs::path& path, const std::string& storedName, bool named) {
    if (own.Holds(path) || !TakeUnlessOldVolume(path, named)) return;
    const std::string problem = CheckStoredName(storedName);
    if (!problem.empty()) {
      Report(path.string(), problem, Severity::kError);
      return;
    }
    std::error_code code;
    const uint64_t size = fs::file_size(path, code);
    if (code) {
      Unreadable(path.string(), ": " + code.message());
      return;
    }
    if (size > limit.bytes) {
      Report(path.string(), "larger than " + limit.holder, Severity::kError);
      return;
    }
    // Opened now, so that one unreadable file is left out instead of failing the run
    // once the others have been read.
    errno = 0;
    if (!std::ifstream(path, std::ios::binary)) {
      const int reason = errno;
      Unreadable(path.string(), reason ? ": " + std::generic_category().message(reason) : "");
      return;
    }
    if (!Claim(path, storedName)) return;
    files.push_back({path.string(), storedName, size, ModifiedSeconds(path)});
  }

  void AddFolder(const fs::path& path, const std::string& storedName) {
    std::error_code code;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(path, code), end; !code && it != end; it.increment(code))
      children.push_back(it->path());
    if (code) {
      Unreadable(path.string(), " the folder: " + code.message());
      return;
    }
    if (children.empty()) {
      Report(path.string(), "empty folder left out (the format holds files only)", Severity::kWarning);
      return;
    }
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
      std::string name;
      if (HoldsWindowsSeparator(child.filename().string())) {
        Report(child.string(), "the name holds a '\\', which Windows takes for a folder separator",
               Severity::kError);
        continue;
      }
      if (!NameFromSystem(child.filename().string(), page, name)) {
        Report(child.string(), "the name has characters the archive's code page cannot hold",
               Severity::kError);
        continue;
      }
      Add(child, storedName.empty() ? name : storedName + "\\" + name, false);
    }
  }

  // stored is the name path is stored under (for a folder: the prefix of its files);
  // named is set for the paths the user gave.
  void Add(const fs::path& path, const std::string& stored, bool named) {
    std::error_code code;
    const fs::file_status linkStatus = fs::symlink_status(path, code);
    const fs::file_status status = fs::status(path, code);
    if (fs::is_directory(status) && (named || !fs::is_symlink(linkStatus))) {
      AddFolder(path, stored);
    } else if (fs::is_regular_file(status)) {
      AddFile(path, stored, named);
    } else if (fs::is_symlink(linkStatus) && !fs::exists(status)) {
      // A link to nothing is a file that cannot be read, not a name mistyped: the run
      // goes on without it, or for a disc stops, as for any file that cannot be read.
      std::error_code linkCode;
      Unreadable(path.string(), ": a link to " + fs::read_symlink(path, linkCode).string() + ", which does not exist");
    } else {
      // A device or pipe the user named is refused, as a missing file is: the archive
      // would lack what was asked for. One met inside a folder is left out.
      const char* const text = code ? "no such file or folder"
                               : named ? "not a regular file; nothing written"
                                       : "not a regular file, left out";
      Report(path.string(), text, named || code ? Severity::kError : Severity::kWarning);
    }
  }
};

// Why the archive may not be written at its place: a file there that is not an archive
// (an older archive of the name is replaced, and never taken in) and that the user gave
// as input, named or inside a folder named, would be lost; "" when it may be written.
std::string ArchiveOverInput(const std::string& archive, const std::vector<std::string>& args) {
  std::error_code code;
  if (!fs::is_regular_file(fs::path(archive), code) || FileHasArchiveSignature(archive)) return "";
  InputPaths inputs;
  for (const std::string& arg : args) {
    if (fs::is_directory(fs::path(arg), code)) {
      inputs.AddFolder(arg, "the folder " + arg);
    } else {
      inputs.AddFile(arg, "the file " + arg);
    }
  }
  const std::string clash = inputs.Clash(archive);
  return clash.empty() ? "" : clash + ", and is no archive to be replaced; nothing written";
}

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

}  // namespace

std::string CheckStoredName(const std::string& storedName) {
  if (storedName.size() > kWriterMaxStringLength) return "name longer than 32767 bytes";
  for (const char c : storedName)
    if (ForbiddenInWindowsNames(c)) return "the name has characters Windows does not allow";
  // A drive is taken off before the name is stored, so a ':' left is inside a name, where
  // Windows would read it as a drive or a stream.
  if (storedName.find(':') != std::string::npos) return "the name holds a ':', which Windows names cannot hold";
  char path[kOutputPathSize];
  if (storedName.empty() || !OutputPath("", storedName.c_str(), 1, path))
    return "give a relative path that stays below the current folder "
           "(no \"..\", no drive, at most 511 bytes)";
  size_t start = 0;
  for (size_t end = 0; end <= storedName.size(); ++end) {
    if (end < storedName.size() && storedName[end] != '\\') continue;
    if (IsReservedWindowsName(storedName.data() + start, storedName.data() + end))
      return "Windows reserves this name (a device such as CON or LPT1, or a name that "
             "ends in a dot or a blank)";
    start = end + 1;
  }
  return "";
}

std::string StoredPrefix(const std::string& userPath, bool& stripped) {
  stripped = false;
  std::vector<std::string> parts;
  size_t start = 0;
  // A drive ("C:") or a root is not part of the stored name.
  if (userPath.size() >= 2 && userPath[1] == ':' && std::isalpha(static_cast<unsigned char>(userPath[0]))) {
    start = 2;
    stripped = true;
  }
  if (start < userPath.size() && IsSeparator(userPath[start])) stripped = true;
  for (size_t end = start; end <= userPath.size(); ++end) {
    if (end < userPath.size() && !IsSeparator(userPath[end])) continue;
    const std::string part = userPath.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string name;
  for (const std::string& part : parts) {
    if (part == ".." && name.empty()) {  // only at the front, where nothing folds it
      stripped = true;
      continue;
    }
    name += name.empty() ? part : "\\" + part;
  }
  return name;
}

bool CollectInputs(const std::vector<std::string>& args, const std::string& archive,
                   CodePage page, std::vector<InputFile>& files, Reporter& reporter) {
  const std::string overInput = ArchiveOverInput(archive, args);
  if (!overInput.empty()) {
    reporter.Report({archive, overInput});
    return false;
  }
  const OwnFiles own(archive);
  Walker walker{page, own, files, reporter, {}, {}, false, {}};
  bool warned = false;
  for (const std::string& arg : args) {
    bool stripped = false;
    std::string stored;
    if (HoldsWindowsSeparator(arg)) {
      walker.Report(arg, "the name holds a '\\', which Windows takes for a folder separator", Severity::kError);
      continue;
    }
    if (!NameFromSystem(StoredPrefix(arg, stripped), page, stored)) {
      walker.Report(arg, "the name has characters the archive's code page cannot hold",
                    Severity::kError);
      continue;
    }
    if (stripped && !warned) {
      // Once per run, as tar does: the archive is extracted below a destination.
      walker.Report(arg, "the leading '/', drive and '..' parts are left out of the stored names",
                    Severity::kWarning);
      warned = true;
    }
    walker.Add(fs::path(arg), stored, true);
  }
  return !walker.failed;
}

bool CollectFolderContents(const std::string& folder, const std::string& archive, CodePage page,
                           std::vector<InputFile>& files, Reporter& reporter) {
  const OwnFiles own(archive);
  Walker walker{page, own, files, reporter, {}, {}, true, {}};
  std::error_code code;
  const std::string notFolder = NotAFolder(folder);
  if (!notFolder.empty()) {
    walker.Report(folder, notFolder, Severity::kError);
    return false;
  }
  walker.AddFolder(fs::path(folder), "");
  return !walker.failed;
}

bool CollectFoldersContents(const std::vector<std::string>& folders, CodePage page, const FileSizeLimit& limit,
                            std::vector<InputFile>& files, Reporter& reporter) {
  const OwnFiles own("");
  Walker walker{page, own, files, reporter, {}, {}, true, limit};
  for (const std::string& folder : folders) {
    const std::string notFolder = NotAFolder(folder);
    if (!notFolder.empty()) {
      walker.Report(folder, notFolder, Severity::kError);
      continue;
    }
    walker.AddFolder(fs::path(folder), "");
  }
  return !walker.failed;
}

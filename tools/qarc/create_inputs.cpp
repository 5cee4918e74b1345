// Walks the inputs of qarc c. Folders are walked without following links to folders (a
// link loop would never end); files behind links are taken like files.
#include "tools/qarc/create_inputs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "archive/output_files.h"
#include "archive/writer/archive_writer.h"
#include "tools/qarc/cli_paths.h"

namespace fs = std::filesystem;

namespace {

// Only prints; it does not touch the exit code, so each caller must pair it with exit.Note or the
// run would end as if nothing had happened.
void Report(const std::string& subject, const std::string& text) {
  std::fprintf(stderr, "qarc: %s: %s\n", subject.c_str(), text.c_str());
}

// The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass for
// a control character. The backslash is not listed because it separates folders in stored names.
bool ForbiddenInWindowsNames(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*';
}

// A time that cannot be read gives 0, the start of 1970, and does not keep the file out. The file
// clock's epoch differs between systems, hence the conversion to the system clock before counting
// seconds.
int64_t ModifiedSeconds(const fs::path& path) {
  std::error_code code;
  const fs::file_time_type time = fs::last_write_time(path, code);
  if (code) return 0;
  using namespace std::chrono;
  return duration_cast<seconds>(file_clock::to_sys(time).time_since_epoch()).count();
}

// The stored form of a path given by the user: '\' separators, no leading ".\" and no
// trailing separator; "." alone stands for no prefix at all.
std::string StoredPrefix(const std::string& userPath) {
  // For example ".\.\docs\" loses both leading pairs and then the last separator, leaving "docs".
  // The size tests keep a lone "\" from being emptied.
  std::string name = ToCorePath(userPath);
  while (name.size() >= 2 && name.compare(0, 2, ".\\") == 0) name.erase(0, 2);
  while (name.size() > 1 && name.back() == '\\') name.pop_back();
  return name == "." ? "" : name;
}

// Add sends a path to AddFile or AddFolder, and AddFolder calls Add for each child. Problems are
// noted and the walk goes on, so one run reports them all. files and exit belong to the caller of
// CollectInputs.
struct Walker {
  CodePage page;
  std::vector<InputFile>& files;
  ExitCode& exit;

  void AddFile(const fs::path& path, const std::string& storedName) {
    const std::string problem = CheckStoredName(storedName);
    if (!problem.empty()) {
      Report(path.string(), problem);
      exit.Note(kExitFatal);
      return;
    }
    std::error_code code;
    const uint64_t size = fs::file_size(path, code);
    if (code) {
      Report(path.string(), "cannot read");
      exit.Note(kExitFatal);
      return;
    }
    if (size > kWriterMaxEntrySize) {
      Report(path.string(), "larger than the format holds (2 GB less one byte)");
      exit.Note(kExitFatal);
      return;
    }
    files.push_back({path.string(), storedName, size, ModifiedSeconds(path)});
  }

  void AddFolder(const fs::path& path, const std::string& storedName) {
    std::error_code code;
    std::vector<fs::path> children;
    // The error_code forms keep a failing folder from throwing. The iterator is gone before any
    // child is walked, so deep trees do not hold a folder open per level.
    for (fs::directory_iterator it(path, code), end; !code && it != end; it.increment(code))
      children.push_back(it->path());
    // An error midway discards the children already found, so a folder is never taken in part
    // without a fatal code.
    if (code) {
      Report(path.string(), "cannot read the folder");
      exit.Note(kExitFatal);
      return;
    }
    if (children.empty()) {
      Report(path.string(), "empty folder left out (the format holds files only)");
      exit.Note(kExitWarning);
      return;
    }
    // The system lists a folder in no fixed order; sorting makes the archive's order repeatable.
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
      std::string name;
      // A folder whose name does not convert is skipped with everything below it.
      if (!NameFromSystem(child.filename().string(), page, name)) {
        Report(child.string(), "the name has characters the archive's code page cannot hold");
        exit.Note(kExitFatal);
        continue;
      }
      // An empty prefix, from ".", stores "a.txt" plainly; the prefix "docs" gives "docs\a.txt".
      Add(child, storedName.empty() ? name : storedName + "\\" + name, false);
    }
  }

  // stored is the name path is stored under (for a folder: the prefix of its files);
  // named is set for the paths the user gave.
  void Add(const fs::path& path, const std::string& stored, bool named) {
    std::error_code code;
    const fs::file_status linkStatus = fs::symlink_status(path, code);
    const fs::file_status status = fs::status(path, code);
    // A link to a folder is walked only when the user named it. Found during the walk, it falls
    // through to the last branch and is left out with a warning.
    if (fs::is_directory(status) && (named || !fs::is_symlink(linkStatus))) {
      AddFolder(path, stored);
    } else if (fs::is_regular_file(status)) {
      AddFile(path, stored);
    } else {
      Report(path.string(), code ? "no such file or folder" : "not a regular file, left out");
      exit.Note(named || code ? kExitFatal : kExitWarning);
    }
  }
};

}  // namespace

std::string CheckStoredName(const std::string& storedName) {
  if (storedName.size() > kWriterMaxStringLength) return "name longer than 32767 bytes";
  for (const char c : storedName)
    if (ForbiddenInWindowsNames(c)) return "the name has characters Windows does not allow";
  char path[kOutputPathSize];
  // OutputPath is run for its verdict alone, with an empty destination; the path it builds is
  // discarded.
  if (storedName.empty() || !OutputPath("", storedName.c_str(), 1, path))
    return "give a relative path that stays below the current folder "
           "(no \"..\", no drive, at most 511 bytes)";
  return "";
}

void CollectInputs(const std::vector<std::string>& args, CodePage page,
                   std::vector<InputFile>& files, ExitCode& exit) {
  Walker walker{page, files, exit};
  for (const std::string& arg : args) {
    std::string stored;
    if (!NameFromSystem(StoredPrefix(arg), page, stored)) {
      Report(arg, "the name has characters the archive's code page cannot hold");
      exit.Note(kExitFatal);
      continue;
    }
    // The file is reached by the user's own spelling; the cleaned form serves only as the stored
    // name.
    walker.Add(fs::path(arg), stored, true);
  }
}

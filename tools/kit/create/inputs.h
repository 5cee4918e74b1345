// The inputs of a new archive: the files named and everything below the folders named,
// each with the name it is stored under, checked against what the format, the reader and
// Windows can hold before anything is packed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/writer/archive_writer.h"
#include "tools/kit/codepage.h"
#include "tools/kit/report.h"

struct InputFile {
  std::string path;        // the system's path, as found
  std::string storedName;  // '\' between folders, in the archive's code page
  uint64_t size = 0;
  int64_t modified = 0;    // seconds since 1970 (UTC)
};

// The largest file a walk takes, and what holds no more, for the message ("the format
// holds (2 GB less one byte)").
struct FileSizeLimit {
  uint64_t bytes = kWriterMaxEntrySize;
  std::string holder = "the format holds (2 GB less one byte)";
};

// A file's last-write time in seconds since 1970 (UTC); 0 when it cannot be read.
int64_t ModifiedSeconds(const std::filesystem::path& path);
// Sets it; false when it cannot be set.
bool SetModifiedSeconds(const std::filesystem::path& path, int64_t secondsSince1970);

// The writer's table entries for the inputs, in their order, with their times as DOS
// stamps (UTC, or local time when asked).
std::vector<StreamEntry> EntriesOf(const std::vector<InputFile>& files, bool localTime);

// Why output cannot go to outputFile (standard output sent to a file) while files are
// read: it is one of them, as StandardOutputClash words it; "" when it is none.
std::string OutputFileClash(const std::vector<InputFile>& files, const std::string& outputFile);

// The bytes of all files together.
uint64_t TotalBytes(const std::vector<InputFile>& files);

// Empty when name can be stored and extracted again, else why not: the reader's output
// path rules (relative, no "..", no ':'), characters and names Windows does not allow
// (devices such as CON or LPT1, a trailing dot or blank), the format's length limit.
std::string CheckStoredName(const std::string& storedName);

// The stored form of a path the user gave, in the system's characters: '\' between the
// components, "." and empty components gone, ".." folded into what comes before it.
// A root ("/", a drive) and ".." components left at the front are removed, as they
// could not be extracted below a destination; stripped is then set.
std::string StoredPrefix(const std::string& userPath, bool& stripped);

// Collects the inputs in the order given, folders in name order; archive is the archive
// being written (as the user gave it), which with its followers and temporary files is
// never taken as input. A file reached twice is taken once; two names that differ only
// in case (one file on Windows), a file and a folder of one name, two spellings of one
// folder and a '\' inside a name (a folder on Windows) are refused. Each problem goes to reporter: an input
// that cannot be taken is an error, and the answer is then false (the archive must not
// be written); an unreadable file and an empty folder are left out with a warning.
bool CollectInputs(const std::vector<std::string>& args, const std::string& archive,
                   CodePage page, std::vector<InputFile>& files, Reporter& reporter);

// The files below folder, stored under their paths relative to it, for a disc: as
// CollectInputs, but a file or folder that cannot be read is an error too.
bool CollectFolderContents(const std::string& folder, const std::string& archive, CodePage page,
                           std::vector<InputFile>& files, Reporter& reporter);

// The files below each of folders, each stored under its path relative to its folder, all
// in one set of names (the files a disc holds beside its archive): the rules of
// CollectFolderContents for every folder, and a name taken twice, in one folder or in two,
// refused the same way. A file larger than limit is refused: these files are not archived,
// so the limit is that of whatever holds them.
bool CollectFoldersContents(const std::vector<std::string>& folders, CodePage page, const FileSizeLimit& limit,
                            std::vector<InputFile>& files, Reporter& reporter);

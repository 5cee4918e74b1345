// Outputs kept off inputs: before a command writes anything, every place it will write
// is compared with every file it reads and every folder it walks, so that no option,
// spelling or link can make it write over what it is reading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Whether a and b are one file or folder: by identity where both exist (device and file
// number, so that links, hard links and other spellings of one file are caught), else by
// their paths with what exists of them resolved.
bool SamePlace(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether path is folder itself or lies anywhere below it, through links too; path need
// not exist yet.
bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder);

class InputPaths;
// "" when the file at outputFile (a path naming where the front end's standard output
// goes) is none of inputs; else why, as a problem's text about standard output: "is the
// volume a.q, which is being read". Output appended there would change what is read.
std::string StandardOutputClash(const InputPaths& inputs, const std::string& outputFile);

class InputPaths {
 public:
  // A file the command reads. what names it for the user: "the stub (--stub x.exe)".
  void AddFile(const std::string& path, const std::string& what);
  // A folder the command walks: a place anywhere inside it is an input's place too.
  void AddFolder(const std::string& path, const std::string& what);

  // "" when output (a file or folder the command will make or replace) lies on no input;
  // else why not, as a problem's text about output: "would overwrite the stub (--stub
  // x.exe)", "lies inside the payload (PAYLOAD p), whose files are read".
  std::string Clash(const std::string& output) const;

 private:
  struct Input {
    std::string path;
    std::string what;
    bool folder;
    bool exists;     // when added: the inputs do not change while they are compared
    uintmax_t size;  // of a regular file; UINTMAX_MAX for anything else
    // Of a folder: the identities (device, file number) of everything below it, taken
    // when first needed. A place reached by another road (a bind mount, a hard link) has
    // a path that shares nothing with the folder's, but one of these identities.
    mutable std::shared_ptr<const std::set<std::pair<uintmax_t, uintmax_t>>> within;
  };
  // Whether identity is that of something below input (a folder).
  static bool Holds(const Input& input, const std::pair<uintmax_t, uintmax_t>& identity);
  std::vector<Input> inputs_;
};

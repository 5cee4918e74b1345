// The command table that main dispatches through, and the usage and help texts built
// from it, so that a new command is one row here and one file of its own.
#include "tools/qarc/commands.h"

#include <cstdio>
#include <vector>


namespace {

// These lines follow the command's own options in PrintHelp with nothing printed between, so every
// options text in the table must end in a newline and keep the same columns. The last line also
// needs its newline: PrintHelp adds one more, which makes the blank line before the notes.
constexpr char kReadOptions[] =
    "  -x PATTERN        leave out the entries that match (repeatable)\n"
    "  --volume-dir DIR  look for volumes after the first in DIR when they are not\n"
    "                    beside it\n"
    "  --codepage CP     code page of the stored names: 1252 (default), 437, 850\n"
    "  -q                quiet: no progress line\n";

constexpr char kArchiveNote[] =
    "ARCHIVE is an archive's first volume, a folder, or a disc image (ISO 9660); in a\n"
    "folder or an image every file that begins with an archive header is taken, each\n"
    "with its followers beside it. IMAGE:PATH takes the one archive at PATH in IMAGE.\n";

// Joined directly to kArchiveNote in the help, which is why both end in a newline. The doubled
// backslash is C++ escaping and prints as one.
constexpr char kPatternNote[] =
    "PATTERN is matched against the whole stored name, '/' or '\\' between folders,\n"
    "without regard to case (as Windows names, accented letters too): '*' matches any\n"
    "run of characters, '?' one character; a folder's name takes everything in it.\n"
    "Without a PATTERN every entry is taken. Option values may be attached: -dDIR,\n"
    "--volume-dir=DIR.\n";

// Shared by the x and e rows, so a line added here has to hold for both commands.
constexpr char kExtractOptions[] =
    "  -d DIR            extract below DIR (default: the current directory); with\n"
    "                    several archives in ARCHIVE, each below a folder named after\n"
    "                    its path\n"
    "  -o                overwrite existing files without asking\n"
    "  -y                yes to every question (overwrites existing files)\n"
    "  -n                never overwrite existing files\n"
    "  --local-time      read entry times as local time (default: UTC)\n"
    "  --keep-going      after an entry that fails its checksum, go on with the next\n"
    "                    one; a damaged entry is never written under its own name\n"
    "  --keep-damaged    write the bytes of a damaged entry to NAME.damaged\n"
    "  --json            the report as one JSON object per line for each entry: name,\n"
    "                    size, state (ok, damaged, not reached, failed), first volume\n";

// The --json lines repeat those of kExtractOptions word for word; a change to the reported fields
// or states has to be made in both texts.
constexpr char kTestOptions[] =
    "  --keep-going      after an entry that fails its checksum, go on with the next\n"
    "                    one (the entries whose checksums match are reported ok)\n"
    "  --json            the report as one JSON object per line for each entry: name,\n"
    "                    size, state (ok, damaged, not reached, failed), first volume\n";

// Rows are filled by position in the order of Command's fields: name, summary, usage, options,
// examples, run. The printers set the punctuation: summary has no full stop and usage no final
// newline, because both are added when printing, while options and examples bring their own
// newlines. The nine spaces that begin a second usage line put it under the first argument in
// UsageError, where "  qarc t " is nine characters wide.
constexpr Command kCommands[] = {
    {"l", "list the entries, with totals and the archive's size",
     "qarc l [--json] [-x PATTERN]... [--volume-dir DIR] [--codepage CP] ARCHIVE [PATTERN...]",
     "  --json            one JSON array: header fields, volumes with their sizes and\n"
     "                    every field of each entry, names and comments as UTF-8\n",
     "  qarc l setup.q\n"
     "  qarc l setup.q 'docs/*.txt'\n"
     "  qarc l --json --codepage 850 old.q\n",
     RunList},
    {"t", "test: decode the entries and check them, writing nothing",
     "qarc t [-q] [--keep-going] [--json] [-x PATTERN]... [--volume-dir DIR] [--codepage CP]\n"
     "         ARCHIVE [PATTERN...]",
     kTestOptions,
     "  qarc t setup.q\n"
     "  qarc t --volume-dir /media/disk2 setup.q\n"
     "  qarc t --keep-going --json old-disc.iso\n",
     RunTest},
    {"x", "extract with the stored folders",
     "qarc x [-d DIR] [-o|-y|-n] [-x PATTERN]... [-q] [--volume-dir DIR] [--codepage CP]\n"
     "         [--local-time] [--keep-going] [--keep-damaged] [--json] ARCHIVE [PATTERN...]",
     kExtractOptions,
     "  qarc x setup.q -d out\n"
     "  qarc x setup.q src/docs -x '*.bak'\n"
     "  qarc x -n setup.q '*.dll'\n"
     "  qarc x --keep-going disc.iso:disk1/setup.q -d out\n",
     RunExtract},
    {"e", "extract every entry into one folder, without the stored folders",
     "qarc e [-d DIR] [-o|-y|-n] [-x PATTERN]... [-q] [--volume-dir DIR] [--codepage CP]\n"
     "         [--local-time] [--keep-going] [--keep-damaged] [--json] ARCHIVE [PATTERN...]",
     kExtractOptions,
     "  qarc e setup.q -d flat\n"
     "  qarc e -o setup.q '*.exe'\n",
     RunExtractFlat},
    {"p", "print entries to standard output",
     "qarc p [--keep-going] [-x PATTERN]... [--volume-dir DIR] [--codepage CP] ARCHIVE\n"
     "         [PATTERN...]",
     "  --keep-going      after an entry that fails its checksum, go on with the next\n"
     "                    one; each entry is printed only once its checksum matched\n",
     "  qarc p setup.q readme.txt\n"
     "  qarc p setup.q 'docs/*' | less\n",
     RunPrint},
    {"c", "create an archive from files and folders",
     "qarc c [-w BITS] [-m LEVEL] [-v SIZE] [--comment TEXT] [--local-time] [--codepage CP]\n"
     "         [-q] ARCHIVE FILE|DIR...",
     "  -w BITS           window of 2^BITS bytes, 10..21 (default: the smallest that\n"
     "                    holds all input, at most 21)\n"
     "  -m LEVEL          1 (fastest) .. 9 (smallest), default 6\n"
     "  -v SIZE           cut into volumes of SIZE bytes, 1k or more (suffix k, M or G:\n"
     "                    1024, 1048576, 1073741824); ARCHIVE is the first, the others\n"
     "                    are named .002, .003, ...\n"
     "  --comment TEXT    a comment, kept with the first entry\n"
     "  --local-time      store file times as local time (default: UTC)\n"
     "  --codepage CP     code page for the stored names: 1252 (default), 437, 850\n"
     "  -q                quiet: no progress line\n"
     "Folders are taken with everything below them; names are stored with '\\'.\n"
     "A leading '/', drive or '..' is left out of the stored names (with a warning);\n"
     "a file given twice is stored once; the archive itself is never taken in.\n"
     "Names Windows cannot hold (CON, LPT1, a trailing dot, names differing only in\n"
     "case) are refused. An unreadable file is left out with a warning. The format\n"
     "holds no empty folders: they are left out with a warning. Option values may be\n"
     "attached: -m9, -w16, -v1440k.\n",
     "  qarc c setup.q install.exe docs\n"
     "  qarc c -m9 -v1440k disk.q build/\n"
     "  qarc c --comment 'version 2' app.q app\n",
     RunCreate},
};

// The numbers are written out by hand, not formatted from the kExit constants, so changing a
// constant means changing this text too. When a run meets several problems, ExitCode::Note keeps
// the most serious by its own ranking, in which 255 stands above 8, 8 above 7, and 7 above 2.
constexpr char kExitCodes[] =
    "Exit codes:\n"
    "  0    success\n"
    "  1    warning: something was skipped (an existing file kept, a pattern that\n"
    "       matched nothing, an empty folder left out)\n"
    "  2    fatal error: damaged data, a volume missing or unreadable, a write failure\n"
    "       (also when --keep-going salvaged what it could)\n"
    "  7    command-line error\n"
    "  8    out of memory\n"
    "  255  stopped by the user (Ctrl-C, or q at a question)\n";

// The rows of the table, with the optional ones this build has.
std::vector<const Command*> AllCommands() {
  // The vector is a temporary list, but what it points to is not: the addresses are those of the
  // static rows, so a caller may keep a pointer after the vector is gone.
  std::vector<const Command*> rows;
  for (const Command& command : kCommands) rows.push_back(&command);
  // The optional row goes last, which fixes its place in the listings and means that FindCommand
  // would meet a row of kCommands first if two names were equal.
  if (const Command* media = MediaCommand()) rows.push_back(media);
  return rows;
}

}  // namespace

// Compares the whole name, case included, so "T" or "test" finds nothing although "t" does. The
// null result can be handed straight to UsageError or PrintHelp, which then cover all the
// commands.
const Command* FindCommand(const std::string& name) {
  for (const Command* command : AllCommands())
    if (name == command->name) return command;
  return nullptr;
}

// With the t row and the problem "no archive", this prints "qarc: no archive", the synopsis of t
// alone and "'qarc t --help' for more". The fixed return value lets a caller report and leave in
// one statement.
int UsageError(const Command* command, const std::string& problem) {
  // An empty problem leaves out the first line, so that the usage can be shown without a
  // complaint.
  if (!problem.empty()) std::fprintf(stderr, "qarc: %s\n", problem.c_str());
  std::fprintf(stderr, "usage:\n");
  // Rows are compared by address, not by name, so command must be a pointer that FindCommand or
  // MediaCommand gave; a copy of a row would match nothing and leave the usage empty.
  for (const Command* row : AllCommands())
    if (command == nullptr || command == row) std::fprintf(stderr, "  %s\n", row->usage);
  // The space after the name belongs to the argument, so that without a command the hint reads
  // 'qarc --help' with a single space. The temporary string lives until fprintf returns, which
  // keeps its c_str() valid for the call.
  std::fprintf(stderr, "'qarc %s--help' for more\n",
               command ? (std::string(command->name) + " ").c_str() : "");
  return kExitUsage;
}

int PrintHelp(const Command* command) {
  if (command != nullptr) {
    std::printf("usage: %s\n%s.\n\nOptions:\n%s", command->usage, command->summary,
                command->options);
    // The shared options and notes speak of reading an existing archive. RunCreate is left out
    // because its row explains its own -q and --codepage; media is known by its name, since its
    // run function is not declared in commands.h.
    if (command->run != RunCreate && std::string(command->name) != "media")
      std::printf("%s\n%s%s", kReadOptions, kArchiveNote, kPatternNote);
    std::printf("\nExamples:\n%s", command->examples);
    return kExitOk;
  }
  // Without a command only names and summaries are listed; the exit codes appear in this form of
  // the help and not in that of a single command.
  std::printf("usage: qarc COMMAND [OPTIONS] ARCHIVE [NAMES...]\n\nCommands:\n");
  for (const Command* row : AllCommands()) std::printf("  %s  %s\n", row->name, row->summary);
  // This literal is itself the format string, so a percent sign added to it must be doubled. The
  // exit codes come in as an argument and need no such care.
  std::printf("\n'qarc COMMAND --help' shows the options of a command; --version the version.\n"
              "Options may come before or after the names; '--' ends them.\n\n%s",
              kExitCodes);
  return kExitOk;
}

int PrintVersion() {
  // QARC_VERSION has to expand to a string, not a number, because it is printed with %s.
  std::printf("qarc %s\n", QARC_VERSION);
  return kExitOk;
}


// The small option parser the commands share: positional arguments, flags and options
// with a value ("-d DIR" or "-dDIR", "--volume-dir=DIR"; those that gather a list are
// repeatable, "-x A -x B", any other given twice is a mistake, not the last one winning);
// "--" ends the options, and "-" alone is positional. Options and positional arguments
// may come in any order. -h and --help ask for help where an option may stand, never as
// the value of one ("--text -h" is the text "-h"). Also the one reading of numbers and sizes given as option values,
// and the writer's options that c and media share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/writer/archive_writer.h"

struct OptionSpec {
  const char* name;  // with its dashes: "-d", "--json"
  bool takesValue;
  bool repeatable = false;  // a value each time it is given (-x, --extra)
};

struct ParsedOptions {
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> values;  // flags map to {""}
  std::string error;  // empty when the line was understood
  // -h or --help stood where an option may (not as a value, not after "--"): the command
  // shows its help and does nothing else, whatever else is wrong with the line.
  bool helpWanted = false;

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  // The value given for name (the last, for a repeatable option); empty when none.
  std::string Value(const std::string& name) const;
  // Every value given for name, in order.
  std::vector<std::string> All(const std::string& name) const;
};

ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           const std::vector<OptionSpec>& specs);

// What a number on the command line may be: decimal digits, at most maxDigits of them,
// optionally followed by one of the unit letters in suffixes (either case: k 1024,
// M 1048576, G 1073741824), whose product lies within [low, high]. A number or product
// past 2^64 - 1 is refused, never wrapped.
struct NumberRule {
  uint64_t low = 0;
  uint64_t high = UINT64_MAX;
  size_t maxDigits = 10;
  const char* suffixes = "";  // of "kMG"; empty: digits alone
};

// False, value unchanged, when text breaks the rule.
bool ParseNumber(const std::string& text, const NumberRule& rule, uint64_t& value);

// Every size on the command line takes the same units: k, M and G.
inline constexpr char kSizeUnits[] = "kMG";
// A volume (c -v, media --volume-size): at least 1k. A follower spends 2 bytes on its
// number, and the first volume 8 on the archive's header before the file table; below a
// kilobyte those become a large share of every file, and a size of a few bytes (the
// least the format allows is 3) cuts even a small payload into thousands of volumes,
// which no one means. 1k is the smallest size the units write. At most 4G less one byte:
// the writer counts a volume's bytes in 32 bits.
inline constexpr uint64_t kMinVolumeSize = 1024;
inline constexpr NumberRule kVolumeSizeRule{kMinVolumeSize, 0xFFFFFFFFu, 20, kSizeUnits};
// A medium (media --medium): any size of at least one byte.
inline constexpr NumberRule kMediumSizeRule{1, UINT64_MAX, 20, kSizeUnits};

// The writer's settings that c and media share: -w BITS, -m LEVEL, and the volume size
// under sizeOption ("-v", "--volume-size"). windowGiven is set when -w was given. Empty,
// or the problem for the usage message.
std::string ParseWriterOptions(const ParsedOptions& options, const std::string& sizeOption,
                               WriterOptions& writer, bool& windowGiven);

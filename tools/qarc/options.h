// The small option parser the commands share: positional arguments, flags and options
// with a value ("-d DIR" or "-dDIR", "--volume-dir=DIR"; repeatable like "-x A -x B");
// "--" ends the options, and "-" alone is positional. Options and positional arguments
// may come in any order. Also the one reading of numbers and sizes given as option values,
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
};

struct ParsedOptions {
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> values;  // flags map to {""}
  std::string error;  // empty when the line was understood

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  // The last value given for name; empty when none.
  std::string Value(const std::string& name) const;
  // Every value given for name, in order.
  std::vector<std::string> All(const std::string& name) const;
};

ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           const std::vector<OptionSpec>& specs);

// What a number on the command line may be: decimal digits, at most maxDigits of them,
// optionally followed by one of the unit letters in suffixes (either case: k 1024,
// M 1048576, G 1073741824), whose product lies within [low, high].
struct NumberRule {
  uint64_t low = 0;
  uint64_t high = UINT64_MAX;
  size_t maxDigits = 10;
  const char* suffixes = "";  // of "kMG"; empty: digits alone
};

// False, value unchanged, when text breaks the rule.
bool ParseNumber(const std::string& text, const NumberRule& rule, uint64_t& value);

// The writer's settings that c and media share: -w BITS, -m LEVEL, and the volume size
// under sizeOption ("-v", "--volume-size"). windowGiven is set when -w was given. Empty,
// or the problem for the usage message.
std::string ParseWriterOptions(const ParsedOptions& options, const std::string& sizeOption,
                               WriterOptions& writer, bool& windowGiven);

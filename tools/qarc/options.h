// The small option parser the commands share: positional arguments, flags and options
// with a value ("-d DIR" or "-dDIR", "--volume-dir=DIR"; repeatable like "-x A -x B");
// "--" ends the options, and "-" alone is positional. Options and positional arguments
// may come in any order.
#pragma once

#include <map>
#include <string>
#include <vector>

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

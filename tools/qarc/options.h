// The small option parser the commands share: positional arguments, flags and options
// with a value ("-d DIR"); "--" ends the options.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

struct OptionSpec {
  const char* name;  // with its dashes: "-d", "--json"
  bool takesValue;
};

struct ParsedOptions {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // flags map to ""
  std::string error;                          // empty when the line was understood

  bool Has(const std::string& name) const { return values.count(name) != 0; }
};

ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           std::initializer_list<OptionSpec> specs);

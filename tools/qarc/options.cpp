// Splits a command's arguments into positional ones and the options it knows; the first
// unknown option or missing value ends the parse with a message for the usage text.
#include "tools/qarc/options.h"

std::string ParsedOptions::Value(const std::string& name) const {
  const auto found = values.find(name);
  return found == values.end() ? std::string() : found->second.back();
}

std::vector<std::string> ParsedOptions::All(const std::string& name) const {
  const auto found = values.find(name);
  return found == values.end() ? std::vector<std::string>() : found->second;
}

ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           const std::vector<OptionSpec>& specs) {
  ParsedOptions parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& candidate : specs)
      if (arg == candidate.name) spec = &candidate;
    if (spec == nullptr) {
      parsed.error = "unknown option '" + arg + "'";
      return parsed;
    }
    if (!spec->takesValue) {
      parsed.values[arg].push_back("");
    } else if (i + 1 < args.size()) {
      parsed.values[arg].push_back(args[++i]);
    } else {
      parsed.error = "option '" + arg + "' needs a value";
      return parsed;
    }
  }
  return parsed;
}

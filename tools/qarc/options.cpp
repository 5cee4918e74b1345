// Splits a command's arguments into positional ones and the options it knows; the first
// unknown option or missing value ends the parse with a message for the usage text.
#include "tools/qarc/options.h"

namespace {

// The option arg names: its whole text, or for an option that takes a value, a short
// one with the value attached ("-m9") or a long one with '=' ("--volume-dir=DIR"), the
// value then in attached. "--json=x" is not a flag with a value: unknown.
const OptionSpec* FindSpec(const std::string& arg, const std::vector<OptionSpec>& specs,
                           std::string& attached) {
  for (const OptionSpec& spec : specs)
    if (arg == spec.name) return &spec;
  for (const OptionSpec& spec : specs) {
    if (!spec.takesValue) continue;
    const std::string name = spec.name;
    const bool isLong = name.size() > 2 && name[1] == '-';
    const std::string prefix = isLong ? name + "=" : name;
    if (arg.size() > prefix.size() && arg.compare(0, prefix.size(), prefix) == 0) {
      attached = arg.substr(prefix.size());
      return &spec;
    }
  }
  return nullptr;
}

}  // namespace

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
    std::string attached;
    const OptionSpec* spec = FindSpec(arg, specs, attached);
    if (spec == nullptr) {
      parsed.error = "unknown option '" + arg + "'";
      return parsed;
    }
    const std::string name = spec->name;
    if (!spec->takesValue) {
      parsed.values[name].push_back("");
    } else if (arg != name) {
      parsed.values[name].push_back(attached);  // "-m9", "--volume-dir=DIR"
    } else if (i + 1 < args.size()) {
      parsed.values[name].push_back(args[++i]);
    } else {
      parsed.error = "option '" + arg + "' needs a value";
      return parsed;
    }
  }
  return parsed;
}

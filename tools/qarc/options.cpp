// Splits a command's arguments into positional ones and the options it knows; the first
// unknown option or missing value ends the parse with a message for the usage text. Option
// values that are numbers are read by one rule-driven parser.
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

// A unit letter's multiplier when the rule allows that unit (either case), else 0.
uint64_t UnitOf(char letter, const char* suffixes) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  static const struct {
    char letter;
    uint64_t unit;
  } kUnits[] = {{'K', 1024}, {'M', 1024 * 1024}, {'G', 1024ull * 1024 * 1024}};
  for (const auto& known : kUnits) {
    if (upper(letter) != known.letter) continue;
    for (const char* allowed = suffixes; *allowed != '\0'; ++allowed)
      if (upper(*allowed) == known.letter) return known.unit;
  }
  return 0;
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
  // The first problem is the one reported; the rest of the line is still read, so that a
  // -h or --help after a mistake shows the help. An unknown option is taken for a flag.
  const auto problem = [&parsed](const std::string& text) {
    if (parsed.error.empty()) parsed.error = text;
  };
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
    if (arg == "-h" || arg == "--help") {
      parsed.helpWanted = true;
      continue;
    }
    std::string attached;
    const OptionSpec* spec = FindSpec(arg, specs, attached);
    if (spec == nullptr) {
      problem("unknown option '" + arg + "'");
      continue;
    }
    const std::string name = spec->name;
    if (spec->takesValue && !spec->repeatable && parsed.Has(name)) problem("option '" + name + "' given twice");
    if (!spec->takesValue) {
      parsed.values[name].push_back("");
    } else if (arg != name) {
      parsed.values[name].push_back(attached);  // "-m9", "--volume-dir=DIR"
    } else if (i + 1 < args.size()) {
      parsed.values[name].push_back(args[++i]);
    } else {
      problem("option '" + arg + "' needs a value");
    }
  }
  return parsed;
}

bool ParseNumber(const std::string& text, const NumberRule& rule, uint64_t& value) {
  std::string digits = text;
  uint64_t unit = digits.empty() ? 0 : UnitOf(digits.back(), rule.suffixes);
  if (unit != 0) {
    digits.pop_back();
  } else {
    unit = 1;
  }
  if (digits.empty() || digits.size() > rule.maxDigits) return false;
  uint64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (number > (UINT64_MAX - digit) / 10) return false;  // past 2^64 - 1
    number = number * 10 + digit;
  }
  if (number > UINT64_MAX / unit) return false;
  const uint64_t product = number * unit;
  if (product < rule.low || product > rule.high) return false;
  value = product;
  return true;
}

std::string ParseWriterOptions(const ParsedOptions& options, const std::string& sizeOption,
                               WriterOptions& writer, bool& windowGiven) {
  uint64_t number = 0;
  if (options.Has("-w")) {
    if (!ParseNumber(options.Value("-w"), {kWriterMinWindowBits, kWriterMaxWindowBits}, number))
      return "-w takes a number of bits from 10 to 21";
    writer.windowBits = static_cast<int>(number);
    windowGiven = true;
  }
  if (options.Has("-m")) {
    if (!ParseNumber(options.Value("-m"), {1, 9}, number))
      return "-m takes a level from 1 (fastest) to 9 (smallest)";
    writer.level = static_cast<int>(number);
  }
  if (options.Has(sizeOption)) {
    if (!ParseNumber(options.Value(sizeOption), kVolumeSizeRule, number))
      return sizeOption + " takes a size from 1k to 4294967295 bytes (suffix k, M or G)";
    writer.volumeSize = static_cast<uint32_t>(number);
  }
  return "";
}

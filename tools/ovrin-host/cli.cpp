/*
 * Checks a command's arguments against its CommandSpec and hands out the values. parse_command
 * files each option's values under its name in a ParsedArgs, as text; conversion to numbers waits
 * until a command asks for one, so a malformed number is reported then and not while parsing. The
 * same spec supplies the help text. Errors leave as ToolError through fail().
 */
#include "cli.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace ovrin_host {

// The last value given wins for a repeatable option. A flag yields an empty string, not nullopt.
std::optional<std::string> ParsedArgs::get(std::string_view name) const {
  const auto it = values_.find(std::string(name));
  if (it == values_.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::vector<std::string> ParsedArgs::all(std::string_view name) const {
  const auto it = values_.find(std::string(name));
  return it == values_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<double> parse_number(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const char* begin = text.data();
  // One sign at most: from_chars takes no '+', and "+-20" is not a number.
  if (begin != end && *begin == '+') ++begin;
  // `begin` differs from the start of the text only after a '+' was skipped, so "-20" goes on to
  // from_chars and "+-20" is refused.
  if (begin != end && *begin == '-' && begin != text.data()) return std::nullopt;
  const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  // Three checks for three cases: empty text sets `ec`, "12x" or "0x10" stops before `end`, and
  // "inf" or "nan" parses but is not finite.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool looks_like_a_number(std::string_view text) {
  if (text.empty()) return false;
  const char c = text.front();
  if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') return true;
  // "inf", "Infinity", "nan": words that number parsers take for numbers.
  std::string word;
  // Three letters are compared, so "Infinity" matches through its "inf", in upper or lower case.
  for (char ch : text.substr(0, 3)) word.push_back(static_cast<char>(std::tolower(ch)));
  return word == "inf" || word == "nan";
}

void require_regular_file(const std::filesystem::path& path, const std::string& what) {
  std::error_code ec;
  // status() follows symbolic links, so a link to a regular file passes. With `ec` given it
  // reports through its result instead of throwing, and the failure becomes a ToolError below.
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status))
    fail(kExitFile, "cannot read " + what + " " + path.string() + ": no such file");
  if (std::filesystem::is_directory(status))
    fail(kExitFile, "cannot read " + what + " " + path.string() + ": it is a folder");
  if (!std::filesystem::is_regular_file(status))
    fail(kExitFile, "cannot read " + what + " " + path.string() +
                        ": not a regular file (a device, pipe or socket)");
}

std::optional<long> ParsedArgs::get_integer(std::string_view name, long min, long max) const {
  const auto text = get(name);
  if (!text) return std::nullopt;
  long value = 0;
  const auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // from_chars takes no '+' and no leading space, and sets `ec` when the number does not fit a
  // long. Both limits are allowed values.
  if (ec != std::errc() || ptr != text->data() + text->size() || value < min || value > max)
    fail(kExitUsage, "--" + std::string(name) + " takes a whole number from " +
                         std::to_string(min) + " to " + std::to_string(max) + ", not '" + *text +
                         "'");
  return value;
}

std::optional<double> ParsedArgs::get_number(std::string_view name) const {
  const auto text = get(name);
  if (!text) return std::nullopt;
  const auto value = parse_number(*text);
  if (!value) fail(kExitUsage, "--" + std::string(name) + " takes a number, not '" + *text + "'");
  return value;
}

// Works in two passes: the first builds the left column and finds its widest entry, the second
// pads to that width plus two. With "  --output FILE" (15 characters) as the widest, "  -h,
// --help" (12) gets 5 spaces.
std::string help_text(const CommandSpec& spec) {
  std::string text = "usage: ovrin-host " + spec.name + " " + spec.synopsis + "\n\n" +
                     spec.summary + "\n\noptions:\n";
  std::vector<std::string> heads;
  std::size_t width = 0;
  for (const OptionSpec& o : spec.options) {
    heads.push_back("  --" + o.name + (o.metavar.empty() ? "" : " " + o.metavar));
    width = std::max(width, heads.back().size());
  }
  heads.push_back("  -h, --help");
  width = std::max(width, heads.back().size());
  // `heads` has one entry more than spec.options, the help line at its end, hence the checks of
  // `i` before an option is read.
  for (std::size_t i = 0; i < heads.size(); ++i) {
    const std::string& help = i < spec.options.size() ? spec.options[i].help : "show this help";
    text += heads[i] + std::string(width + 2 - heads[i].size(), ' ') + help;
    if (i < spec.options.size() && spec.options[i].repeatable) text += " (repeatable)";
    text += "\n";
  }
  if (!spec.epilogue.empty()) text += "\n" + spec.epilogue;
  return text;
}

std::optional<ParsedArgs> parse_command(const CommandSpec& spec,
                                        const std::vector<std::string>& args) {
  ParsedArgs parsed;
  const std::string see = "; see 'ovrin-host " + spec.name + " --help'";
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as positional. After "--" so does everything else,
    // which is how a file name starting with a dash is passed.
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      parsed.positional_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // Help wins over whatever follows it and over the argument count, but a mistake earlier on the
    // line is reported first.
    if (arg == "-h" || arg == "--help") {
      std::fputs(help_text(spec).c_str(), stdout);
      return std::nullopt;
    }
    if (arg.rfind("--", 0) != 0) fail(kExitUsage, "unknown option '" + arg + "'" + see);
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    // The first '=' splits, so "--set=Threshold=-20" gives the name "set" and the value
    // "Threshold=-20".
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const OptionSpec* option = nullptr;
    for (const OptionSpec& o : spec.options)
      if (o.name == name) option = &o;
    if (!option) fail(kExitUsage, "unknown option '--" + name + "'" + see);
    if (option->metavar.empty()) {
      if (value) fail(kExitUsage, "--" + name + " takes no value" + see);
      // An empty value is still stored, so that has() finds the flag and a second use is noticed
      // below.
      value = "";
    } else if (!value) {
      if (i + 1 >= args.size())
        fail(kExitUsage, "--" + name + " needs a value " + option->metavar + see);
      // The next argument is taken whatever it starts with, which lets "--from -60" pass a
      // negative number.
      value = args[++i];
    }
    auto& list = parsed.values_[name];
    if (!list.empty() && !option->repeatable) fail(kExitUsage, "--" + name + " given twice" + see);
    list.push_back(*value);
  }
  const std::size_t n = parsed.positional_.size();
  if (n < spec.min_positional || n > spec.max_positional)
    fail(kExitUsage, (n < spec.min_positional ? "missing arguments" : "too many arguments") +
                         std::string("; usage: ovrin-host ") + spec.name + " " + spec.synopsis +
                         see);
  return parsed;
}

}  // namespace ovrin_host

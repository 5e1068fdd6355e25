// Command-line plumbing shared by the commands: errors that carry an exit
// code, and a small long-option parser that also writes each command's help.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ovrin_host {

// Exit codes, also listed by `ovrin-host --help`.
enum ExitCode : int {
  kExitOk = 0,
  kExitFile = 1,    // a file could not be read or written
  kExitUsage = 2,   // the command line asks for something that does not exist or fit
  kExitPlugin = 3,  // the module does not load, is not an effect, or refuses a step
};

// What the commands throw; main prints "ovrin-host: <message>" and exits with `code`.
class ToolError : public std::runtime_error {
 public:
  ToolError(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

[[noreturn]] inline void fail(ExitCode code, const std::string& message) {
  throw ToolError(code, message);
}

struct OptionSpec {
  std::string name;     // long name without the dashes
  std::string metavar;  // empty: a flag without value
  std::string help;
  bool repeatable = false;
};

struct CommandSpec {
  std::string name;      // e.g. "render"
  std::string synopsis;  // after "ovrin-host <name> "
  std::string summary;   // one paragraph
  std::vector<OptionSpec> options;
  std::string epilogue;  // examples, file formats
  std::size_t min_positional = 0;
  std::size_t max_positional = 0;
};

class ParsedArgs {
 public:
  bool has(std::string_view name) const { return values_.count(std::string(name)) > 0; }
  std::optional<std::string> get(std::string_view name) const;
  std::vector<std::string> all(std::string_view name) const;
  const std::vector<std::string>& positional() const { return positional_; }

  // Numeric option values, with the option's name in the error.
  std::optional<long> get_integer(std::string_view name, long min, long max) const;
  std::optional<double> get_number(std::string_view name) const;

 private:
  friend std::optional<ParsedArgs> parse_command(const CommandSpec&,
                                                 const std::vector<std::string>&);
  std::map<std::string, std::vector<std::string>> values_;
  std::vector<std::string> positional_;
};

// Parses `args` (after the command name). `--help`/`-h` prints the help and
// returns nullopt. Unknown options and wrong counts throw kExitUsage errors
// that point at the help.
std::optional<ParsedArgs> parse_command(const CommandSpec& spec,
                                        const std::vector<std::string>& args);
std::string help_text(const CommandSpec& spec);

// 'text', for messages.
inline std::string in_quotes(std::string_view text) {
  std::string result(1, '\'');
  result.append(text).push_back('\'');
  return result;
}

// A finite decimal number in the C locale, the whole text, with at most one
// sign; nullopt otherwise (also for "inf", "nan" and hexadecimal).
std::optional<double> parse_number(std::string_view text);
// True when the text is meant as a number (a digit, sign or point first, or
// "inf"/"nan"), so that it must parse as one rather than as a value's name.
bool looks_like_a_number(std::string_view text);
// kExitFile when `path` is missing, a folder, or not a regular file (a FIFO or
// a device would block or never end); `what` names the file in the message.
void require_regular_file(const std::filesystem::path& path, const std::string& what);

}  // namespace ovrin_host

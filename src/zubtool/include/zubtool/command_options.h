// A command's options and operands, read by getopt_long as other programs
// read theirs: -C DIR and -CDIR, --opt VALUE and --opt=VALUE, a long option
// by any prefix that names it alone, options anywhere before "--", which
// ends them, -h and --help.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zubtool {

// One option a command takes: its long name (without "--"; empty for a
// short option alone), its letter (0 for none), and whether it takes a value.
struct OptionRule {
  std::string_view Long;
  char Short = 0;
  bool Valued = false;
};

// What the arguments of one command say. An option is named as "--LONG",
// or "-C" when it has a letter alone.
struct CommandOptions {
  std::string Command;
  std::vector<std::string> Operands;
  std::vector<std::string> Flags;
  std::vector<std::pair<std::string, std::string>> Values;
  bool Help = false;

  [[nodiscard]] bool Has(std::string_view flag) const;
  // The last value given to the option, or nullptr.
  [[nodiscard]] const std::string* Value(std::string_view option) const;
};

// Reads `args` (args[0] the command's name) by the command's `grammar`, and
// -h/--help. Returns what is wrong, in one line, or an empty string. After
// -h or --help nothing more is read.
[[nodiscard]] std::string ReadOptions(const std::vector<std::string>& args, std::span<const OptionRule> grammar,
                                      CommandOptions& parsed);

}  // namespace zubtool

// What zubtool prints for --help: the whole program's usage and help, and
// each command's own.
#pragma once

#include <string>
#include <string_view>

namespace zubtool {

// The usage of every command, then what each does (zubtool --help).
[[nodiscard]] std::string_view ProgramHelp();

// One command's usage, what it does and its options (zubtool CMD --help);
// empty for a word that is no command.
[[nodiscard]] std::string CommandHelp(std::string_view command);

}  // namespace zubtool

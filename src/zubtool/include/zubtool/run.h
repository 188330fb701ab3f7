// zubtool: lists, tests and pipes out ZUB archives for scripts.
//
//   zubtool list [--json] ARCHIVE...
//   zubtool test [--quiet] ARCHIVE...
//   zubtool cat [--force] ARCHIVE NAME
//   zubtool --help | --version
//
// Data goes to standard output, messages to standard error, and the exit
// status tells the cases apart (ExitStatus). Nothing is ever written to a
// file: an entry under test is decoded into memory and dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zubtool/exit_status.h"

namespace zubtool {

// Reads a list of paths from the file `from` ("-": standard input), split
// at `separator` ('\n' or '\0'); empty paths are passed over. False after a
// message when the list cannot be read.
[[nodiscard]] bool ReadPathList(std::string_view from, char separator, std::vector<std::string>& paths);

// The whole program: arguments after argument 0.
[[nodiscard]] ExitStatus Run(const std::vector<std::string>& args);

}  // namespace zubtool

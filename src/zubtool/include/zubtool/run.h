// zubtool: lists, tests, extracts, pipes out and identifies ZUB archives,
// for scripts (zubtool(1) says every option).
//
//   zubtool list | test | extract | identify [OPTIONS] ARCHIVE...
//   zubtool cat [--force] ARCHIVE NAME
//   zubtool [COMMAND] -h | --help,  zubtool --version
//
// A usage error is one line on standard error that names the command's
// help, and status 2.
//
// Data goes to standard output, messages to standard error, and the exit
// status tells the cases apart (ExitStatus). Only extract writes files, by
// the rules of one extraction (extract/extraction.h); list, test and cat
// decode into memory or onto standard output.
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

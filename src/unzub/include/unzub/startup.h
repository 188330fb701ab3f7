// The program's start-up and command dispatch.
#pragma once

namespace unzub {

// Runs the program on the command line that host::cmdline::Init kept: the banner,
// the self-check, the command-line rules, then one command. Never returns:
// the process ends with the program's exit status.
[[noreturn]] void RunProgram();

}  // namespace unzub

// The program's start-up and command dispatch.
#pragma once

namespace app {

// Runs the program on the command line that cmdline::Init kept: the banner,
// the self-check, the command-line rules, then one command. Never returns:
// the process ends with the program's exit status.
[[noreturn]] void RunProgram();

}  // namespace app

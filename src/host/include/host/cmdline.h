// Command line and process: the program's arguments, its own file, and the
// ways the process ends.
#pragma once

#include <cstdint>
#include <string>

namespace cmdline {

// Keeps the host's arguments. Called once by the program entry.
void Init(int argc, char** argv);

// Number of arguments after argument 0.
[[nodiscard]] int ParamCount();
// Argument `index`; 0 is the full path of the program file; an index past
// the last argument gives the empty text.
[[nodiscard]] std::string ParamStr(int index);

// Ends the process with `status`, after the console has written out what is
// pending and the terminal's modes are restored.
[[noreturn]] void Halt(int status);

// The runtime failure report: pending console output is written and its row
// ended, then "Runtime error NNN at XXXX:XXXX." goes to standard output and
// the process ends with `failure` as its status. `location` names the failing
// operation; it is shown as segment:offset.
[[noreturn]] void RunError(int failure, std::uint32_t location);

// ---- Test support -------------------------------------------------------
// When a hook is set, Halt and RunError call it with the exit status instead
// of ending the process, after writing what they write. The hook is meant to
// throw (fuzz targets and tests catch it); should it return, the process
// ends as usual. nullptr takes the hook away.
using ExitHook = void (*)(int status);
void SetExitHook(ExitHook hook);

}  // namespace cmdline

// The ways unzub ends: the normal end with a status, and the runtime failure
// report. Everything below the program returns its failures as values; this
// is where one becomes the end of the run.
#pragma once

#include <cstdint>

#include "host/failure.h"

namespace unzub {

// Ends the process with `status`, after the console has written out what is
// pending and the terminal's modes are restored.
[[noreturn]] void Halt(int status);

// The runtime failure report: pending file writes and console output are
// written out and the console's row ended, then "Runtime error NNN at
// XXXX:XXXX." goes to standard output and the process ends with `failure`
// as its status. `location` names the failing operation (unzub/locations.h);
// it is shown as segment:offset.
[[noreturn]] void RunError(int failure, std::uint32_t location);

// Has every console write that fails end the run with the runtime failure
// report at the console write's location (109 for a pipe that no one reads
// anymore). Called once by the program entry, before anything is written.
void ReportConsoleFailures();

// ---- Test support -------------------------------------------------------
// When a hook is set, Halt and RunError call it with the exit status instead
// of ending the process, after writing what they write. The hook is meant to
// throw (fuzz targets and tests catch it); should it return, the process
// ends as usual. nullptr takes the hook away.
using ExitHook = void (*)(int status);
void SetExitHook(ExitHook hook);

}  // namespace unzub

// What the shared process code (process.cpp) asks of each host: the few
// steps of the way out that differ. Internal to the host layer.
#pragma once

#include <string_view>

namespace host {

// Writes out what the console still gathers, a failure acted on as that of
// any console write (console.cpp). The normal end, before the steps below.
void ConsoleWriteOut();
// Writes out every gathered file write, ignoring failures (files.cpp).
void FlushWritesForExit();
// Writes out pending console output and ends a partly written row
// (console.cpp).
void ConsoleFinishForExit();
// Gives the terminal or console back the modes it had at the start.
void RestoreForExit();
// Puts the failure report line on standard output, whatever it is.
void WriteReportLine(std::string_view line);

}  // namespace host

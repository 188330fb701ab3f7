// The steps of the way out of the program, for the program that ends it:
// what the host holds (gathered console rows, gathered file writes, created
// files not yet complete, the terminal's modes) is written out, given up or
// given back. The host itself never ends the process (but for the break key
// and the ending signals, which console.h describes); each step here returns.
#pragma once

#include <string_view>

namespace host {

// Writes out what the console still gathers; a failure is that of any
// console write (host::console::SetWriteFailureHandler). The normal end, before
// the steps below.
void ConsoleWriteOut();
// Writes out every gathered file write, ignoring failures, and gives up
// every created file that is not complete (files.h, CreateOutputFile). Safe
// to call more than once.
void FlushWritesForExit();
// Writes out pending console output and ends a partly written row; console
// write failures are ignored from here on.
void ConsoleFinishForExit();
// Gives the terminal or console back the modes it had at the start.
void RestoreForExit();
// Puts a line (the failure report) on standard output, whatever it is.
void WriteReportLine(std::string_view line);

}  // namespace host

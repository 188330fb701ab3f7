// The ways unzub ends, the same on every host, over the host's steps of the
// way out (host/way_out.h).
#include "unzub/process.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "host/console.h"
#include "host/way_out.h"
#include "unzub/locations.h"

namespace unzub {

namespace {

bool gReporting = false;
ExitHook gExitHook = nullptr;

void ConsoleWriteFailed(host::Failure failure) { RunError(failure.Number, kAtConsoleWrite); }

}  // namespace

void SetExitHook(ExitHook hook) { gExitHook = hook; }

void ReportConsoleFailures() { host::console::SetWriteFailureHandler(ConsoleWriteFailed); }

void Halt(int status) {
  host::ConsoleWriteOut();
  host::FlushWritesForExit();
  host::ConsoleFinishForExit();
  host::RestoreForExit();
  if (gExitHook != nullptr) gExitHook(status);
  std::exit(status);
}

void RunError(int failure, std::uint32_t location) {
  // What was written before the failure stays written.
  host::FlushWritesForExit();
  if (!gReporting) {
    gReporting = true;
    host::ConsoleFinishForExit();
    std::array<char, 48> line{};
    const int n = std::snprintf(line.data(), line.size(), "Runtime error %03d at %04X:%04X.\r\n", failure,
                                static_cast<unsigned>(location >> 16), static_cast<unsigned>(location & 0xFFFF));
    if (n > 0) host::WriteReportLine({line.data(), static_cast<std::size_t>(n)});
  }
  host::RestoreForExit();
  if (gExitHook != nullptr) {
    // The report is done: a later failure in the same process reports again.
    gReporting = false;
    gExitHook(failure);
  }
  std::_Exit(failure);
}

}  // namespace unzub

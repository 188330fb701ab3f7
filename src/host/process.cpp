// The ways the process ends, the same on every host: Halt, RunError and the
// failure report line; each host supplies the steps of process_hooks.h.
#include <array>
#include <cstdio>
#include <cstdlib>

#include "host/cmdline.h"
#include "host/streams.h"
#include "process_hooks.h"

namespace cmdline {

namespace {

bool gReporting = false;
ExitHook gExitHook = nullptr;

}  // namespace

void SetExitHook(ExitHook hook) { gExitHook = hook; }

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
    // A program whose standard output carries data says what failed in its
    // own words (from the exit hook).
    std::array<char, 48> line{};
    const int n = std::snprintf(line.data(), line.size(), "Runtime error %03d at %04X:%04X.\r\n", failure,
                                static_cast<unsigned>(location >> 16), static_cast<unsigned>(location & 0xFFFF));
    if (n > 0 && streams::FailureReportShown()) host::WriteReportLine({line.data(), static_cast<std::size_t>(n)});
  }
  host::RestoreForExit();
  if (gExitHook != nullptr) {
    // The report is done: a later failure in the same process reports again.
    gReporting = false;
    gExitHook(failure);
  }
  std::_Exit(failure);
}

}  // namespace cmdline

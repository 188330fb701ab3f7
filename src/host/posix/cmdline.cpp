// The program's arguments and the ways the process ends.
#include "host/cmdline.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "posix/host.h"
#include "host/streams.h"

namespace cmdline {

namespace {

int gArgc = 0;
char** gArgv = nullptr;
std::string gProgramPath;
bool gReporting = false;
ExitHook gExitHook = nullptr;

}  // namespace

void Init(int argc, char** argv) {
  gArgc = argc;
  gArgv = argv;
  gProgramPath = host::ProgramFilePath(argc > 0 && argv != nullptr ? argv[0] : nullptr);
}

int ParamCount() { return gArgc > 1 ? gArgc - 1 : 0; }

std::string ParamStr(int index) {
  if (index == 0) return gProgramPath;
  if (index < 0 || index >= gArgc || gArgv == nullptr || gArgv[index] == nullptr) return {};
  return std::string(gArgv[index]);
}

void SetExitHook(ExitHook hook) { gExitHook = hook; }

void Halt(int status) {
  host::FlushWritesForExit();
  host::ConsoleFinishForExit();
  host::RestoreTerminal();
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
    if (n > 0 && streams::FailureReportShown()) {
      [[maybe_unused]] const bool ignored =
          host::WriteAll(STDOUT_FILENO, line.data(), static_cast<std::size_t>(n));
    }
  }
  host::RestoreTerminal();
  if (gExitHook != nullptr) {
    // The report is done: a later failure in the same process reports again.
    gReporting = false;
    gExitHook(failure);
  }
  std::_Exit(failure);
}

}  // namespace cmdline

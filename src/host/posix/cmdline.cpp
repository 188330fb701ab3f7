// The program's arguments, and the host's steps of the way out.
#include "host/cmdline.h"

#include <unistd.h>


#include "posix/host.h"
#include "host/way_out.h"

namespace host::cmdline {

namespace {

int gArgc = 0;
// Borrowed, not copied: the array must outlive every ParamStr call.
char** gArgv = nullptr;
std::string gProgramPath;

}  // namespace

void Init(int argc, char** argv) {
  gArgc = argc;
  gArgv = argv;
  gProgramPath = host::ProgramFilePath(argc > 0 && argv != nullptr ? argv[0] : nullptr);
}

// The program's own name is not counted: gArgc 3 gives 2, and 0 gives 0 rather than -1.
int ParamCount() { return gArgc > 1 ? gArgc - 1 : 0; }

std::string ParamStr(int index) {
  if (index == 0) return gProgramPath;
  // An empty result can also be a genuinely empty argument; only ParamCount tells them apart.
  if (index < 0 || index >= gArgc || gArgv == nullptr || gArgv[index] == nullptr) return {};
  return std::string(gArgv[index]);
}

}  // namespace host::cmdline

namespace host {

void RestoreForExit() { RestoreTerminal(); }

void WriteReportLine(std::string_view line) {
  // Bypasses the console's gathered rows, so any still held there would come out after this line.
  [[maybe_unused]] const bool ignored = WriteAll(STDOUT_FILENO, line.data(), line.size());
}

}  // namespace host

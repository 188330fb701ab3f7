// unzub: lists and extracts ZUB archives.
#include "unzub/startup.h"
#include "host/cmdline.h"
#include "host/console.h"
#include "unzub/process.h"

int main(int argc, char** argv) {
  host::console::PrepareProcess();
  host::cmdline::Init(argc, argv);
  unzub::ReportConsoleFailures();
  host::console::Init();
  unzub::RunProgram();
}

// unzub: lists and extracts ZUB archives.
#include "unzub/startup.h"
#include "host/cmdline.h"
#include "host/console.h"
#include "unzub/process.h"

int main(int argc, char** argv) {
  console::PrepareProcess();
  cmdline::Init(argc, argv);
  unzub::ReportConsoleFailures();
  console::Init();
  app::RunProgram();
}

// unzub: lists and extracts ZUB archives.
#include "unzub/startup.h"
#include "host/cmdline.h"
#include "host/console.h"

int main(int argc, char** argv) {
  console::PrepareProcess();
  cmdline::Init(argc, argv);
  console::Init();
  app::RunProgram();
}

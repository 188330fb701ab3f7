// unzub: lists and extracts ZUB archives.
#include "app/startup.h"
#include "platform/cmdline.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  console::PrepareProcess();
  cmdline::Init(argc, argv);
  console::Init();
  app::RunProgram();
}

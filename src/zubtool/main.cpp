// zubtool: lists, tests and pipes out ZUB archives for scripts.
#include <string>
#include <vector>

#include "host/cmdline.h"
#include "host/signals.h"
#include "zubtool/output.h"
#include "zubtool/run.h"

int main(int argc, char** argv) {
  // Before anything opens a file; a write past the size limit or into a
  // pipe without a reader fails and is reported, and an ending signal gives
  // up the files being written and writes out the records so far.
  host::signals::PrepareProcess();
  host::signals::EndOnSignals(zubtool::WriteOutForExit);
  host::cmdline::Init(argc, argv);
  std::vector<std::string> args;
  for (int i = 1; i <= host::cmdline::ParamCount(); ++i) args.push_back(host::cmdline::ParamStr(i));
  return static_cast<int>(zubtool::Run(args));
}

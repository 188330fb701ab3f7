// zubtool: lists, tests and pipes out ZUB archives for scripts.
#include <string>
#include <vector>

#include "host/cmdline.h"
#include "zubtool/zubtool.h"

int main(int argc, char** argv) {
  cmdline::Init(argc, argv);
  std::vector<std::string> args;
  for (int i = 1; i <= cmdline::ParamCount(); ++i) args.push_back(cmdline::ParamStr(i));
  return static_cast<int>(zubtool::Run(args));
}

// Command line: the program's arguments and its own file.
#pragma once

#include <string>

namespace host::cmdline {

// Keeps the host's arguments. Called once by the program entry.
void Init(int argc, char** argv);

// Number of arguments after argument 0.
[[nodiscard]] int ParamCount();
// Argument `index`; 0 is the full path of the program file; an index past
// the last argument gives the empty text.
[[nodiscard]] std::string ParamStr(int index);

}  // namespace host::cmdline

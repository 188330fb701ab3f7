// Creating an output file where a failure ends the program: the same on
// every host, over each host's TryCreateOutputFile.
#include "host/cmdline.h"
#include "host/files.h"
#include "host/locations.h"

namespace files {

File CreateOutputFile(Directory directory, std::string_view name) {
  File file;
  if (const int failure = TryCreateOutputFile(directory, name, file); failure != 0) {
    cmdline::RunError(failure, host::kAtCreate);
  }
  return file;
}

}  // namespace files

// Paths on a POSIX host: "/" separates directories; there are no drives, and
// every name without "/" and a zero byte can be a file name.
#include "host/paths.h"

namespace host::paths {

std::string DirectoryPrefix(std::string_view destination) {
  std::string prefix(destination);
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  return prefix;
}

// What a mask selects never depends on the working directory or its length:
// drive C at its root stands for it.
char CurrentDrive() { return 'C'; }

bool CurrentDirectoryOf(char, std::string& directory) {
  directory.clear();
  return true;
}

bool HostAcceptsName(std::string_view) { return true; }

}  // namespace host::paths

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

std::string_view FinalComponent(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view DirectoryPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace host::paths

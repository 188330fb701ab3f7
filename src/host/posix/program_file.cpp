// Where the running program file is: the host's own answer where it has
// one, else argument 0 found the way a shell finds a command.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#elif defined(__FreeBSD__) || defined(__DragonFly__) || defined(__NetBSD__)
#include <sys/types.h>
#include <sys/sysctl.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "posix/host.h"

namespace host {

namespace {

// The path the host gives for the running program file; empty where it has
// no such call, or the call fails.
std::string HostProgramPath() {
#if defined(__linux__)
  // readlink cuts a longer path short without saying so: a result that
  // fills the buffer is read again into a larger one.
  for (std::size_t size = 256; size <= (std::size_t{1} << 20); size *= 4) {
    std::string buffer(size, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
  }
  return {};
#elif defined(__APPLE__)
  std::uint32_t size = 0;
  ::_NSGetExecutablePath(nullptr, &size);  // fails, giving the size needed
  std::string buffer(size + 1, '\0');
  size = static_cast<std::uint32_t>(buffer.size());
  if (::_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
#elif defined(__FreeBSD__) || defined(__DragonFly__) || defined(__NetBSD__)
#if defined(__NetBSD__)
  int mib[4] = {CTL_KERN, KERN_PROC_ARGS, -1, KERN_PROC_PATHNAME};
#else
  int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, -1};
#endif
  std::size_t size = 0;
  if (::sysctl(mib, 4, nullptr, &size, nullptr, 0) != 0 || size == 0) return {};
  std::string buffer(size, '\0');
  if (::sysctl(mib, 4, buffer.data(), &size, nullptr, 0) != 0) return {};
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
#else
  return {};
#endif
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// `path` with every symbolic link and every "." and ".." resolved; as it is
// when that fails.
std::string Resolved(const std::string& path) {
  if (path.empty()) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string result(real);
  ::free(real);
  return result;
}

}  // namespace

std::string FindCommand(std::string_view name, std::string_view searchPath) {
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos) return std::string(name);
  while (true) {
    const std::size_t colon = searchPath.find(':');
    const std::string_view folder = searchPath.substr(0, colon);
    // Only absolute folders: an empty or relative one names a folder below
    // the current directory, and a file found there may not be the one
    // that was started.
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate(folder);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return {};
    searchPath.remove_prefix(colon + 1);
  }
}

std::string ProgramFilePath(const char* argument0) {
  std::string path = HostProgramPath();
  if (path.empty() && argument0 != nullptr) {
    const char* searchPath = ::getenv("PATH");
    path = FindCommand(argument0, searchPath != nullptr ? searchPath : "");
  }
  return Resolved(path);
}

}  // namespace host

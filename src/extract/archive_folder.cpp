#include "extract/archive_folder.h"

#include <vector>

#include "host/paths.h"

namespace extract {

namespace {

// The host's separator is the one DirectoryPrefix appends; '/' is one on
// every host.
char HostSeparator() { return host::paths::DirectoryPrefix("a").back(); }

// A host with drive letters ends a drive at ':' ("C:" is a directory of its
// own there): a ':' inside a folder name would name a drive or a stream.
bool HostHasDrives() { return host::paths::DirectoryPrefix("a:") == "a:"; }

bool LeftOut(std::string_view part) { return part.empty() || part == "." || part == ".."; }

// The parts of `path` between its separators, in order, none left out.
std::vector<std::string_view> Parts(std::string_view path, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find_first_of(std::string{'/', separator}, start);
    parts.push_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string ArchiveFolder(std::string_view relative) {
  std::vector<std::string_view> parts = Parts(relative, HostSeparator());
  // The file name loses its last extension; a name that begins with its
  // only dot (".hidden") has none.
  std::string_view& name = parts.back();
  const std::size_t dot = name.find_last_of('.');
  if (!LeftOut(name) && dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  std::string folder;
  for (const std::string_view part : parts) {
    if (LeftOut(part)) continue;
    if (!folder.empty()) folder += '/';
    folder += part;
  }
  return folder.empty() ? std::string("archive") : folder;
}

bool HostCanMakeFolder(std::string_view folder) {
  const bool drives = HostHasDrives();
  for (const std::string_view part : Parts(folder, HostSeparator())) {
    if (LeftOut(part)) return false;
    if (drives && part.find(':') != std::string_view::npos) return false;
    if (!host::paths::HostAcceptsName(part)) return false;
  }
  return true;
}

}  // namespace extract

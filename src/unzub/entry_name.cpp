#include "unzub/extract.h"
#include "zub/cp437.h"
#include "host/paths.h"

namespace extract {

bool IsValidEntryName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // A drive or directory part would put the file outside the destination;
    // a control byte was never a file name character.
    if (byte < 0x20 || c == '\\' || c == '/' || c == ':') return false;
  }
  // A name the host keeps for a device, or would change on the way in.
  return paths::HostAcceptsName(name);
}

std::string HostFileName(std::string_view name) {
  std::string host;
  cp437::AppendUtf8(host, name);
  return host;
}

}  // namespace extract

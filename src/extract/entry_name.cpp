#include "extract/extract.h"
#include "platform/cp437.h"

namespace extract {

bool IsValidEntryName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // A drive or directory part would put the file outside the destination;
    // a control byte was never a file name character.
    if (byte < 0x20 || c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}

std::string HostFileName(std::string_view name) {
  std::string host;
  cp437::AppendUtf8(host, name);
  return host;
}

}  // namespace extract

#include "zub/names.h"

#include "zub/cp437.h"

namespace zub {

bool IsExtractableName(std::string_view name, HostNameRule hostAccepts) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // A drive or directory part would put the file outside the destination;
    // a control byte was never a file name character.
    if (byte < 0x20 || c == '\\' || c == '/' || c == ':') return false;
  }
  // A name the host keeps for a device, or would change on the way in.
  return hostAccepts == nullptr || hostAccepts(name);
}

std::string NameToUtf8(std::string_view name) {
  std::string text;
  zub::cp437::AppendUtf8(text, name);
  return text;
}

std::string NameFromUtf8(std::string_view typed) { return zub::cp437::FromUtf8(typed); }

}  // namespace zub

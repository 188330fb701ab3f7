// Entry names: which can be written as a file inside a destination, and
// their text forms.
#pragma once

#include <string>
#include <string_view>

namespace zub {

// The host's own rule for names that pass the format's rule (see
// IsExtractableName): false for a name the host cannot hold.
using HostNameRule = bool (*)(std::string_view name);

// True when `name` can be written as a file inside the destination: not
// empty, not "." or "..", no "\", "/" or ":", no byte below 0x20, and
// `hostAccepts` takes it (nullptr: every such name).
[[nodiscard]] bool IsExtractableName(std::string_view name, HostNameRule hostAccepts);

// An entry name as UTF-8: each code page 437 byte as its glyph
// ("CAF\x90.TXT" gives "CAFÉ.TXT").
[[nodiscard]] std::string NameToUtf8(std::string_view name);

// A name typed in UTF-8 as entry names are stored: each character code page
// 437 has as its byte; anything else stays as it is.
[[nodiscard]] std::string NameFromUtf8(std::string_view typed);

}  // namespace zub

// The name an archive entry is written under inside a destination
// directory, by the rule unzub -d, zubtool extract and the Python module
// share: never a path part, a drive, "." or "..". What becomes of the file
// itself is one extraction's (src/extract).
#pragma once

#include <string>
#include <string_view>

namespace host::entryfile {

// True when `name` can be written as a file inside the destination: not
// empty, not "." or "..", no "\", "/" or ":", no byte below 0x20, and a name
// the host can hold (on Windows no device name, no < > " | ? *, no dot or
// blank at the end).
[[nodiscard]] bool IsValidName(std::string_view name);

// The host file name of an entry name: each code page 437 byte as UTF-8
// ("CAF\x90.TXT" gives "CAFÉ.TXT").
[[nodiscard]] std::string HostName(std::string_view name);

}  // namespace host::entryfile

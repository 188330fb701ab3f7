// The listing command: a table of the entries that the mask selects.
#pragma once

#include <string_view>

#include "zub/io.h"

namespace unzub {

// Lists the archive at `archive`; an empty mask selects every entry. Returns
// false when the archive turned out to be damaged (the table is still shown
// as far as it could be read, with a line saying what is wrong).
[[nodiscard]] bool ListArchive(std::string_view archive, std::string_view mask);

// The same for an archive read from `source` (a memory one for tests); a
// read that fails ends the program with the failure report.
[[nodiscard]] bool ListSource(zub::Source& source, std::string_view mask);

}  // namespace unzub

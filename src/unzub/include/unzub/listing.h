// The listing command: a table of the entries that the mask selects.
#pragma once

#include <string_view>

namespace report {

// Lists the archive at `archive`; an empty mask selects every entry. Returns
// false when the archive turned out to be damaged (the table is still shown
// as far as it could be read, with a line saying what is wrong).
[[nodiscard]] bool ListArchive(std::string_view archive, std::string_view mask);

}  // namespace report

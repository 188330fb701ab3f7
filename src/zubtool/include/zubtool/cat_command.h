// zubtool cat: the bytes of one entry on standard output, exactly those an
// extraction writes into its file.
#pragma once

#include <cstdint>
#include <string_view>

#include "zubtool/exit_status.h"

namespace zubtool {

[[nodiscard]] ExitStatus CatEntry(std::string_view archive, std::string_view name);
// The entry whose header stands at `offset` (as list shows it).
[[nodiscard]] ExitStatus CatEntryAt(std::string_view archive, std::int32_t offset);

}  // namespace zubtool

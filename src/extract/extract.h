// The extraction command: writes the selected entries into a destination.
#pragma once

#include <string_view>

namespace extract {

// Extracts the entries of `archive` that `mask` selects (every entry when it
// is empty) into `destination` (the current directory when empty). Returns
// false when some entry or the archive itself was damaged.
[[nodiscard]] bool ExtractArchive(std::string_view archive, std::string_view mask,
                                  std::string_view destination);

}  // namespace extract

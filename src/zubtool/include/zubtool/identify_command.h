// zubtool identify: whether each file is a ZUB archive, by its headers alone
// (the format has no signature).
#pragma once

#include <string>
#include <vector>

#include "zubtool/exit_status.h"

namespace zubtool {

// For each file whether it is a ZUB archive; NotArchive when one is not.
[[nodiscard]] ExitStatus IdentifyFiles(const std::vector<std::string>& files, bool json);

}  // namespace zubtool

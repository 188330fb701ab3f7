// zubtool list: one line per entry, as a tab-separated table or as JSON
// Lines.
#pragma once

#include <string>
#include <vector>

#include "zubtool/exit_status.h"

namespace zubtool {

struct ListOptions {
  bool Json = false;
  bool Scan = false;
  bool Hash = false;  // decode every entry for its SHA-256
};
[[nodiscard]] ExitStatus ListArchives(const std::vector<std::string>& archives, ListOptions options);

}  // namespace zubtool

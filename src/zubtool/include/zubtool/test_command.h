// zubtool test: decodes every entry without writing it anywhere, and says
// for each one what an extraction would say; stored entries are checked
// against their CRC-16 as well.
#pragma once

#include <string>
#include <vector>

#include "zubtool/exit_status.h"

namespace zubtool {

struct TestOptions {
  bool Quiet = false;
  bool Json = false;
  bool Scan = false;
  bool Hash = false;
};
[[nodiscard]] ExitStatus TestArchives(const std::vector<std::string>& archives, TestOptions options);

}  // namespace zubtool

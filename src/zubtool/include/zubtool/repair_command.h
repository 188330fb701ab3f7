// zubtool repair: a new archive of what can be saved of a damaged one.
#pragma once

#include <string>

#include "zubtool/exit_status.h"

namespace zubtool {

struct RepairOptions {
  std::string Output;      // -o
  bool Recovered = false;  // damaged entries too, with what their decode gives
  bool Json = false;
};

[[nodiscard]] ExitStatus RepairArchive(const std::string& path, const RepairOptions& options);

}  // namespace zubtool

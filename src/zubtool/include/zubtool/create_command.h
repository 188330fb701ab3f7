// zubtool create: a new archive of files, through the library's writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zub/writer.h"
#include "zubtool/exit_status.h"

namespace zubtool {

struct CreateOptions {
  zub::Method How = zub::Method::Auto;
  std::uint8_t Key = 0;
  bool Json = false;
  bool Force = false;  // replace an existing archive
};

// Writes the archive `archive` holding `files` in that order: each under
// its base name as an 8.3 name (a-z upper-cased), with its modification
// time and read-only attribute. The archive appears only whole: a failure
// leaves nothing behind, and what stood at the name stays as it was.
[[nodiscard]] ExitStatus CreateArchive(const std::string& archive, const std::vector<std::string>& files,
                                       const CreateOptions& options);

}  // namespace zubtool

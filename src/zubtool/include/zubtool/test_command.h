// zubtool test: decodes every entry without writing it anywhere, and says
// for each one what an extraction would say; stored entries are checked
// against their CRC-16 as well.
#pragma once

#include <string>
#include <vector>

#include "zubtool/exit_status.h"
#include "zubtool/hash_sink.h"

namespace zubtool {

struct TestOptions {
  bool Quiet = false;
  bool Json = false;
  bool Scan = false;
  DigestList Hash;  // the digests --hash asks for
  unsigned Workers = 0;  // -j: threads (0: one per usable processor; 1: one after the other)
};
[[nodiscard]] ExitStatus TestArchives(const std::vector<std::string>& archives, const TestOptions& options);

}  // namespace zubtool

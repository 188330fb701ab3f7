// zubtool list: one line per entry, as a tab-separated table or as JSON
// Lines.
#pragma once

#include <string>
#include <vector>

#include "zubtool/exit_status.h"
#include "zubtool/hash_sink.h"

namespace zubtool {

struct ListOptions {
  bool Json = false;
  bool Scan = false;
  // The digests --hash asks for; with any, every entry is decoded and its
  // record gets the verdict too.
  DigestList Hash;
};
[[nodiscard]] ExitStatus ListArchives(const std::vector<std::string>& archives, const ListOptions& options);

}  // namespace zubtool

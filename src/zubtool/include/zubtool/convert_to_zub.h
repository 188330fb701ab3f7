// zubtool convert --to zub: the files of archives of other formats (what
// libarchive reads) into one ZUB archive, written by the library's Writer,
// each under an 8.3 name (zubtool/short_names.h).
#pragma once

#include <string>
#include <vector>

#include "zubtool/exit_status.h"

namespace zubtool {

struct ToZubOptions {
  std::string Output;  // -o
  bool Json = false;
};

[[nodiscard]] ExitStatus ConvertToZub(const std::vector<std::string>& inputs, const ToZubOptions& options);

}  // namespace zubtool

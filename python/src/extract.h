// Writing entries into a folder with the rules of unzub's extraction: the
// name rule, a new file that reaches its name only once whole, files
// created only inside the opened folder, the archive (known by its open
// file) never written, an existing file kept unless the caller asks to
// replace it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "archive.h"

namespace zubpy {

enum class Outcome {
  Written,        // the file stands at its name (Judged tells how sound)
  BadName,        // the name cannot be a file name in the folder: passed over
  IsArchive,      // the output path names the archive itself: passed over
  Exists,         // something stands at the name and replacing was not asked
  UnknownMethod,  // no data that could be written: nothing created
};

struct Extracted {
  std::size_t Index = 0;
  Outcome What = Outcome::Written;
  zub::Verdict Judged = zub::Verdict::Done;
  std::string Path;  // the output path (host bytes)
};

// Extracts the entries `indices` of `archive` into `folder` (host bytes; the
// empty folder is the current directory), one extraction (extract/
// extraction.h) by the rule that a file reaches its name only whole.
// Raises OSError, of the system's own error, with the path, when the folder
// cannot be used or a file cannot be created, written or put at its name
// (the entries before it stay written; nothing of that one is left). The
// GIL is released meanwhile; extractions in other threads run at the same
// time.
[[nodiscard]] std::vector<Extracted> ExtractEntries(Archive& archive, const std::vector<std::size_t>& indices,
                                                    const std::string& folder, bool overwrite);

}  // namespace zubpy

// Writing entries into a folder with the rules of unzub's extraction: the
// name rule, a new file that reaches its name only once whole, files
// created only inside the opened folder, the archive (known by its open
// file) never written, an existing file kept unless the caller asks to
// replace it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "archive.h"
#include "zub/verdict.h"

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
//
// With `workers` above 1 the entries are decoded on that many threads
// (extract::WorkLanes): entries of names that may be one file one after the
// other in the order asked, so that each name ends as one at a time would
// leave it; the rows are those of one at a time. A failure ends the rows
// there; entries after it that other threads had written by then stay.
[[nodiscard]] std::vector<Extracted> ExtractEntries(Archive& archive, const std::vector<std::size_t>& indices,
                                                    const std::string& folder, bool overwrite, unsigned workers);

// Decodes the entries `indices` into nothing, on `workers` threads, and
// judges each (a stored entry's CRC-16 checked too). Raises the read failure
// of the first entry, in order, whose read failed. GIL released meanwhile.
[[nodiscard]] std::vector<zub::Verdict> TestEntries(Archive& archive, const std::vector<std::size_t>& indices,
                                                    unsigned workers);

// The threads of a call's workers= (None: one per processor the process may
// use); ValueError for 0.
[[nodiscard]] unsigned Workers(std::optional<unsigned> asked);

}  // namespace zubpy

// Whether bytes look like a ZUB archive. The format has no signature: a file
// is taken for an archive when the walk reaches its end exactly over headers
// that are all plausible, and as possibly a damaged one when it starts with
// a plausible header but the walk does not end so.
#pragma once

#include <cstdint>

#include "zub/entry_header.h"
#include "zub/io.h"

namespace zub {

// Whether a header at `offset` could be a sound entry's: method 0 or 1, a
// name length of at most 12 and a name an extraction writes (not empty, no
// drive or directory part, no control byte, not "." or ".."), sizes that are
// not negative and agree for a stored entry, and data that fits in the
// archive (`dataPresent`: the entry's last data byte is there).
[[nodiscard]] bool PlausibleHeader(const EntryHeader& header, bool dataPresent);

enum class Recognition {
  Archive,          // plausible headers from offset 0 to the end exactly
  PossiblyDamaged,  // a plausible first header, then something else
  NotArchive,       // no plausible header at offset 0 (or fewer than 34 bytes)
};

struct RecognitionResult {
  Recognition Verdict = Recognition::NotArchive;
  std::int64_t Entries = 0;  // plausible headers in a row from offset 0
  std::int64_t StopOffset = 0;  // where the walk ended: the end, or the first implausible header
  Status Failure;            // a read that failed: no verdict
};

// Walks `source` from offset 0 with the plausibility test.
[[nodiscard]] RecognitionResult Recognize(Source& source);

// Reads the header at `offset` and whether it is plausible: false when fewer
// than 34 bytes are there, the header is not plausible, or a read failed
// (`status` then says so).
[[nodiscard]] bool PlausibleAt(Source& source, std::int64_t offset, EntryHeader& header, Status& status);

// The first offset from `from` on where a plausible header starts (see
// PlausibleAt) whose entry is followed by another plausible header or by the
// end of the source exactly: where a walk can go on after a damaged header.
// -1 when there is none, or a read failed (`status` then says so).
[[nodiscard]] std::int64_t FindPlausibleHeader(Source& source, std::int64_t from, Status& status);

}  // namespace zub

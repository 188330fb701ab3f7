// The walk over an archive's entries, in file order, once each.
//
// An archive is a plain sequence of entries, each a 34-byte header followed
// by CompressedSize data bytes. It ends where fewer than 34 bytes remain for
// a header. A header that cannot be right (a name length above 12, a negative
// CompressedSize, or data that would start past the largest offset an
// archive can have, 2^31 - 1) ends the walk with a message naming its
// offset, so that a damaged archive never loops and is never read silently
// wrong. A complete header whose data starts at an offset is always visited:
// when its data would end past the largest offset, the walk ends after it
// with a message naming it. An entry whose data ends right at that offset is
// visited too; a header after it could not be addressed, so when one is there
// the walk ends with a message, and when the archive ends there it ends
// silently.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/entry_header.h"
#include "platform/files.h"

namespace archive {

struct ArchiveWalk {
  files::File File;
  std::int32_t Offset = 0;     // start of the current header
  bool Damaged = false;        // the walk was ended by a damaged header
  std::string DamageReason;    // what alone, as in the message ("negative compressed size -1.")
  std::string DamageMessage;   // one line saying what and where
  // The current entry's data ends at the largest offset: the next header
  // would stand at `Beyond`, which no offset can address (0: not so).
  std::int64_t Beyond = 0;
};

// Opens the archive for reading and reads its first 3 bytes, which must be
// there (failure 100 otherwise). The walk starts at offset 0.
void OpenArchive(ArchiveWalk& walk, std::string_view path);

// Reads the header at the walk's offset into `header`. Returns false when
// the walk has ended: fewer than 34 bytes were left (silently), or the header
// is damaged (Damaged and DamageMessage are then set).
[[nodiscard]] bool ReadEntry(ArchiveWalk& walk, EntryHeader& header);

// The archive position of the current entry's data.
[[nodiscard]] std::int32_t DataOffset(const ArchiveWalk& walk);

// Steps past the current entry's data to the next header, or ends the walk
// (Damaged and DamageMessage set) when its data would end past the largest
// offset.
void NextEntry(ArchiveWalk& walk, const EntryHeader& header);

void CloseArchive(ArchiveWalk& walk);

}  // namespace archive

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

#include "zub/entry_header.h"
#include "zub/io.h"

namespace zub {

// The bytes in front of the first header that an archive must have.
inline constexpr int kLeadBytes = 3;

// An archive being walked: the source it is read from and where the walk
// stands. A read that fails ends the walk too; `Failure` then says what
// failed (the caller reports it), and Damaged stays false.
class Archive {
 public:
  enum class OpenResult {
    Opened,    // the walk starts at offset 0
    TooShort,  // fewer than 3 bytes
    Failed,    // the first read failed (see Failure)
  };

  // Reads the first 3 bytes of `source`, which belong to the first header
  // and are read again by the walk. The source must outlive the walk.
  [[nodiscard]] OpenResult Open(Source& source);

  // The walk in one call: the first call reads the first entry's header into
  // `header`, every later one steps past the entry it read last and reads
  // the next. False when the walk has ended, as for ReadEntry:
  //
  //   zub::EntryHeader header;
  //   while (archive.Next(header)) ... archive.DataOffset() ...;
  //
  // (Next keeps its own note of the entry it read; mixing it with
  // ReadEntry and NextEntry on one walk is not meant.)
  [[nodiscard]] bool Next(EntryHeader& header);

  // Reads the header at the walk's offset into `header`. Returns false when
  // the walk has ended: fewer than 34 bytes were left (silently), the header
  // is damaged (Damaged and DamageMessage are then set), or a read failed
  // (Failure is then set).
  [[nodiscard]] bool ReadEntry(EntryHeader& header);

  // The archive position of the current entry's data.
  [[nodiscard]] std::int32_t DataOffset() const;

  // Steps past the current entry's data to the next header, or ends the
  // walk (Damaged and DamageMessage set) when its data would end past the
  // largest offset. (ReadEntry and NextEntry are the walk in two steps, for
  // a caller that reads the header at the same offset again.)
  void NextEntry(const EntryHeader& header);

  // Marks the walk ended by damage that its caller found (`reason` as in
  // DamageReason).
  void EndDamaged(const std::string& reason);

  [[nodiscard]] Source& Data() const { return *source_; }

  std::int32_t Offset = 0;     // start of the current header
  bool Damaged = false;        // the walk was ended by a damaged header
  std::string DamageReason;    // what alone, as in the message ("negative compressed size -1.")
  std::string DamageMessage;   // one line saying what and where
  Status Failure;              // the read that ended the walk, if one failed

 private:
  Source* source_ = nullptr;
  // The CompressedSize of the entry Next read last (-1: none), which the
  // next call steps past.
  std::int32_t visitedSize_ = -1;
  // The current entry's data ends at the largest offset: the next header
  // would stand at `beyond_`, which no offset can address (0: not so).
  std::int64_t beyond_ = 0;
};

// Reads exactly `bytes.size()` bytes at `offset`: false when fewer arrived
// or the read failed (`status` tells which).
[[nodiscard]] bool ReadWhole(Source& source, std::int64_t offset, std::span<std::uint8_t> bytes, Status& status);

}  // namespace zub

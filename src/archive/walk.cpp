#include "archive/walk.h"

#include <array>
#include <limits>

namespace archive {

namespace {

constexpr int kLeadBytes = 3;
constexpr std::int64_t kLargestOffset = std::numeric_limits<std::int32_t>::max();

// A damaged header ends the walk; the message names where and what, and is
// kept under 80 characters so that it stands on one console row.
bool EndDamaged(ArchiveWalk& walk, const std::string& fault) {
  walk.Damaged = true;
  walk.DamageReason = fault;
  walk.DamageMessage = "Damaged archive at offset " + std::to_string(walk.Offset) + ": " + fault;
  return false;
}

}  // namespace

void OpenArchive(ArchiveWalk& walk, std::string_view path) {
  walk = ArchiveWalk{};
  walk.File = files::OpenRead(path);
  // The first 3 bytes must be there; an archive shorter than that is a read
  // failure (100). They belong to the first header and are read again by
  // the walk, which starts at offset 0.
  std::array<std::uint8_t, kLeadBytes> lead{};
  files::ReadExact(walk.File, lead.data(), kLeadBytes);
  walk.Offset = 0;
}

bool ReadEntry(ArchiveWalk& walk, EntryHeader& header) {
  if (walk.Damaged) return false;
  std::array<std::uint8_t, kHeaderSize> bytes{};
  if (walk.Beyond != 0) {
    // Only a complete header there is an entry that cannot be reached; an
    // archive that simply ends there has been read whole.
    files::Seek(walk.File, walk.Beyond);
    if (files::ReadBlock(walk.File, bytes.data(), kHeaderSize) < kHeaderSize) return false;
    return EndDamaged(walk, "next entry past offset " + std::to_string(kLargestOffset) + ".");
  }
  files::Seek(walk.File, walk.Offset);
  if (files::ReadBlock(walk.File, bytes.data(), kHeaderSize) < kHeaderSize) {
    return false;  // no complete header left: the archive ends here
  }
  header = ParseHeader(bytes);
  if (header.NameLength > kMaxNameLength) {
    return EndDamaged(walk, "name length " + std::to_string(header.NameLength) + " (at most " +
                                std::to_string(kMaxNameLength) + ").");
  }
  if (header.CompressedSize < 0) {
    return EndDamaged(walk, "negative compressed size " + std::to_string(header.CompressedSize) + ".");
  }
  // The entry's data must stand at signed 32-bit positions: its first byte
  // (where a copy starts, even of an entry without data) and its last.
  const std::int64_t dataStart = std::int64_t{walk.Offset} + kHeaderSize;
  if (dataStart > kLargestOffset) {
    return EndDamaged(walk, "data would start past offset " + std::to_string(kLargestOffset) + ".");
  }
  // Data that would end past that offset still starts at one: the header
  // is complete, so the entry is handed on, and NextEntry ends the walk
  // after it.
  return true;
}

std::int32_t DataOffset(const ArchiveWalk& walk) { return walk.Offset + kHeaderSize; }

void NextEntry(ArchiveWalk& walk, const EntryHeader& header) {
  if (walk.Damaged) return;
  // Every step is at least 34 bytes, so the walk only ever moves forward.
  const std::int64_t next = std::int64_t{walk.Offset} + kHeaderSize + header.CompressedSize;
  // The entry's data would end past the largest offset: no header after it
  // can be addressed, and it may be far shorter than it claims. The entry
  // has been visited; the walk ends here, naming it.
  if (next - 1 > kLargestOffset) {
    EndDamaged(walk, "data would end past offset " + std::to_string(kLargestOffset) + ".");
    return;
  }
  if (next > kLargestOffset) {
    walk.Beyond = next;
    return;
  }
  walk.Offset = static_cast<std::int32_t>(next);
}

void CloseArchive(ArchiveWalk& walk) { files::Close(walk.File); }

}  // namespace archive

#include "zub/walk.h"

#include <array>
#include <limits>

namespace zub {

namespace {

constexpr std::int64_t kLargestOffset = std::numeric_limits<std::int32_t>::max();

}  // namespace

bool ReadWhole(Source& source, std::int64_t offset, std::span<std::uint8_t> bytes, Status& status) {
  std::size_t got = 0;
  status = source.ReadAt(offset, bytes, got);
  return status.Ok() && got == bytes.size();
}

// A damaged header ends the walk; the message names where and what, and is
// kept under 80 characters so that it stands on one console row.
void Archive::EndDamaged(const std::string& fault) {
  Damaged = true;
  DamageReason = fault;
  DamageMessage = "Damaged archive at offset " + std::to_string(Offset) + ": " + fault;
}

Archive::OpenResult Archive::Open(Source& source) {
  *this = Archive{};
  source_ = &source;
  // The first 3 bytes must be there. They belong to the first header and
  // are read again by the walk, which starts at offset 0.
  std::array<std::uint8_t, kLeadBytes> lead{};
  if (ReadWhole(source, 0, lead, Failure)) return OpenResult::Opened;
  return Failure.Ok() ? OpenResult::TooShort : OpenResult::Failed;
}

bool Archive::ReadEntry(EntryHeader& header) {
  if (Damaged || !Failure.Ok()) return false;
  std::array<std::uint8_t, kHeaderSize> bytes{};
  if (beyond_ != 0) {
    // Only a complete header there is an entry that cannot be reached; an
    // archive that simply ends there has been read whole.
    if (!ReadWhole(*source_, beyond_, bytes, Failure)) return false;
    EndDamaged("next entry past offset " + std::to_string(kLargestOffset) + ".");
    return false;
  }
  if (!ReadWhole(*source_, Offset, bytes, Failure)) {
    return false;  // no complete header left: the archive ends here
  }
  header = ParseHeader(bytes);
  if (header.NameLength > kMaxNameLength) {
    EndDamaged("name length " + std::to_string(header.NameLength) + " (at most " + std::to_string(kMaxNameLength) +
               ").");
    return false;
  }
  if (header.CompressedSize < 0) {
    EndDamaged("negative compressed size " + std::to_string(header.CompressedSize) + ".");
    return false;
  }
  // The entry's data must stand at signed 32-bit positions: its first byte
  // (where a copy starts, even of an entry without data) and its last.
  const std::int64_t dataStart = std::int64_t{Offset} + kHeaderSize;
  if (dataStart > kLargestOffset) {
    EndDamaged("data would start past offset " + std::to_string(kLargestOffset) + ".");
    return false;
  }
  // Data that would end past that offset still starts at one: the header
  // is complete, so the entry is handed on, and NextEntry ends the walk
  // after it.
  return true;
}

bool Archive::Next(EntryHeader& header) {
  if (visitedSize_ >= 0) {
    EntryHeader visited;
    visited.CompressedSize = visitedSize_;
    visitedSize_ = -1;
    NextEntry(visited);
  }
  if (!ReadEntry(header)) return false;
  visitedSize_ = header.CompressedSize;
  return true;
}

std::int32_t Archive::DataOffset() const { return Offset + kHeaderSize; }

void Archive::NextEntry(const EntryHeader& header) {
  if (Damaged) return;
  // Every step is at least 34 bytes, so the walk only ever moves forward.
  const std::int64_t next = std::int64_t{Offset} + kHeaderSize + header.CompressedSize;
  // The entry's data would end past the largest offset: no header after it
  // can be addressed, and it may be far shorter than it claims. The entry
  // has been visited; the walk ends here, naming it.
  if (next - 1 > kLargestOffset) {
    EndDamaged("data would end past offset " + std::to_string(kLargestOffset) + ".");
    return;
  }
  if (next > kLargestOffset) {
    beyond_ = next;
    return;
  }
  Offset = static_cast<std::int32_t>(next);
}

}  // namespace zub

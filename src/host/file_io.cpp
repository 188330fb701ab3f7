/*
 * Adapts the block file operations to the zub byte sources and sink, turning failure numbers into
 * a zub::Status. FileSource remembers where its last read ended to skip needless seeks;
 * SharedFileSource passes the offset with each read instead. Reads can give fewer bytes than
 * asked, so callers go by `got`.
 */
#include "host/file_io.h"

#include <algorithm>
#include <limits>

namespace host {

zub::Status FileSource::ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) {
  got = 0;
  if (offset != position_) {
    // Stays unknown until a read succeeds, so after a failed seek the next call seeks again.
    position_ = -1;
    if (const host::Failure failure = host::files::TrySeek(file_, offset); !failure.Ok()) {
      return zub::Status::Fail(zub::Operation::Seek, failure.Number);
    }
  }
  constexpr std::size_t kMost = std::numeric_limits<std::int32_t>::max();
  std::int32_t arrived = 0;
  const auto count = static_cast<std::int32_t>(std::min(bytes.size(), kMost));
  if (const host::Failure failure = host::files::TryReadBlock(file_, bytes.data(), count, arrived); !failure.Ok()) {
    position_ = -1;
    return zub::Status::Fail(zub::Operation::Read, failure.Number);
  }
  got = static_cast<std::size_t>(arrived);
  // Reading on needs no seek: 50 bytes arrived from offset 100 leave 150 here.
  position_ = offset + arrived;
  return {};
}

zub::Status SharedFileSource::ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) {
  got = 0;
  constexpr std::size_t kMost = std::numeric_limits<std::int32_t>::max();
  const auto count = static_cast<std::int32_t>(std::min(bytes.size(), kMost));
  std::int32_t arrived = 0;
  if (const host::Failure failure = host::files::TryReadAt(file_, offset, bytes.data(), count, arrived);
      !failure.Ok()) {
    return zub::Status::Fail(zub::Operation::Read, failure.Number);
  }
  got = static_cast<std::size_t>(arrived);
  return {};
}

zub::Status FileSink::Write(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kMost = std::numeric_limits<std::int32_t>::max();
  // A span above the 32-bit count limit goes out in pieces; a failure stops at that piece.
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kMost);
    if (const int failure = host::files::TryWriteBlock(file_, bytes.data(), static_cast<std::int32_t>(n)); failure != 0) {
      return zub::Status::Fail(zub::Operation::Write, failure);
    }
    bytes = bytes.subspan(n);
  }
  return {};
}

}  // namespace host

// The Source and Sink over memory.
#include <algorithm>
#include <cstring>

#include "zub/io.h"

namespace zub {

// An offset outside the bytes is not a failure: it gives an Ok status and `got` 0. With 10 bytes
// held, a read of 4 at offset 8 gives `got` 2.
Status MemorySource::ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) {
  got = 0;
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes_.size()) return {};
  const auto from = static_cast<std::size_t>(offset);
  got = std::min(bytes.size(), bytes_.size() - from);
  if (got > 0) std::memcpy(bytes.data(), bytes_.data() + from, got);
  return {};
}

Status MemorySink::Write(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return {};
}

}  // namespace zub

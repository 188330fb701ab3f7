#include "zub/entry.h"

namespace zub {

CopyResult CopyStored(Source& archive, std::int64_t dataOffset, std::int32_t originalSize, Sink& output,
                      std::span<std::uint8_t, kCopyBufferSize> buffer) {
  CopyResult result;
  std::int64_t at = dataOffset;
  std::int32_t remaining = originalSize;
  while (remaining > 0) {
    const std::int32_t chunk = remaining >= kCopyBufferSize ? kCopyBufferSize : remaining;
    remaining -= chunk;
    std::size_t got = 0;
    result.Failure = archive.ReadAt(at, buffer.first(static_cast<std::size_t>(chunk)), got);
    if (!result.Failure.Ok()) return result;
    const auto arrived = static_cast<std::int32_t>(got);
    at += arrived;
    if (arrived > 0) {
      result.Failure = output.Write(buffer.first(got));
      if (!result.Failure.Ok()) return result;
    }
    ++result.Blocks;
    result.Copied += arrived;
    // The archive ends inside the entry: nothing more will arrive.
    if (arrived < chunk) return result;
  }
  result.Complete = true;
  return result;
}

}  // namespace zub

#include "zub/entry.h"

namespace zub {

CopyResult CopyStored(Source& archive, std::int64_t dataOffset, std::int32_t originalSize, Sink& output,
                      std::span<std::uint8_t, kCopyBufferSize> buffer, Progress& progress) {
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
    // A signal or the break key is acted on between blocks, not only when
    // the row ends: a copy of gigabytes stops soon after it, and a console
    // closed on Windows, which ends the process a few seconds later, finds
    // the file written out and at its name in time. After the last block
    // the caller acts on it, once the file is finished.
    if (remaining > 0) progress.Pause();
  }
  result.Complete = true;
  return result;
}

}  // namespace zub

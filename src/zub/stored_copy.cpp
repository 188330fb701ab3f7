#include "unzub/extract.h"
#include "host/memory.h"

namespace extract {

CopyResult StoredCopy(files::File archive, files::File output, std::int32_t dataOffset,
                      std::int32_t originalSize) {
  CopyResult result;
  files::Seek(archive, dataOffset);
  auto buffer = memory::GetBlock(kCopyBufferSize);

  std::int32_t remaining = originalSize;
  while (remaining > 0) {
    const std::int32_t chunk = remaining >= kCopyBufferSize ? kCopyBufferSize : remaining;
    remaining -= chunk;
    const std::int32_t arrived = files::ReadBlock(archive, buffer.get(), chunk);
    // WriteBlock ends the program when the disk takes fewer bytes than given.
    if (arrived > 0) files::WriteBlock(output, buffer.get(), arrived);
    ++result.Blocks;
    result.Copied += arrived;
    // The archive ends inside the entry: nothing more will arrive.
    if (arrived < chunk) return result;
  }
  result.Complete = true;
  return result;
}

}  // namespace extract

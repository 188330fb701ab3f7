#include "extract/extract.h"
#include "platform/console.h"
#include "platform/memory.h"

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
    // A signal or the break key is acted on between blocks, not only when
    // the row ends: a copy of gigabytes stops soon after it, and a console
    // closed on Windows, which ends the process a few seconds later, finds
    // the file written out and at its name in time. After the last block
    // the caller acts on it, once the file is finished.
    if (remaining > 0) console::PollBreak();
  }
  result.Complete = true;
  return result;
}

}  // namespace extract

#include "unzub/extract.h"

namespace extract {

int FinishFile(files::File& output, const zub::EntryHeader& header) {
  // Time and permissions go to the file just written, through its open
  // descriptor, never through its path, which may by then name another file.
  // A stored time that is no real one, or a file system that refuses, is
  // passed over silently.
  static_cast<void>(files::SetFileTime(output, header.DateTime));
  static_cast<void>(files::SetFileAttributeBits(output, header.Attributes));
  return files::ClosePlaced(output);
}

}  // namespace extract

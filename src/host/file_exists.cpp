/*
 * Answers by opening the path for reading; a failed close gives false.
 */
#include "host/files.h"

namespace host::files {

bool FileExists(std::string_view path) {
  if (path.empty()) return false;
  File file;
  if (!TryOpenRead(path, file)) return false;
  return TryClose(file);
}

}  // namespace host::files

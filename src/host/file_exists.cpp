/*
 * Tests a path by opening it for reading and closing it.
 */
#include "host/files.h"

namespace files {

bool FileExists(std::string_view path) {
  if (path.empty()) return false;
  File file;
  if (!TryOpenRead(path, file)) return false;
  return TryClose(file);
}

}  // namespace files

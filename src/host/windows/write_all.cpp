// Writing a whole buffer to a handle.
#include <algorithm>

#include "windows/host.h"

namespace host {

bool WriteAll(HANDLE handle, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // WriteFile takes a 32-bit count; pieces of 1 GiB keep every count exact.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  while (size > 0) {
    const DWORD asked = static_cast<DWORD>(std::min(size, kPiece));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes, asked, &written, nullptr)) return false;
    if (written == 0) {
      // Stored nothing, said nothing: a full device.
      ::SetLastError(ERROR_DISK_FULL);
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

}  // namespace host

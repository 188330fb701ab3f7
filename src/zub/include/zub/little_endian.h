// Numbers stored least significant byte first, read the same on every host
// whatever its own byte order. Compilers turn the assembly below into one
// load on a little-endian host.
#pragma once

#include <cstdint>

namespace zub {

// The four bytes from `at` on as one number, the first byte lowest.
[[nodiscard]] constexpr std::uint32_t LoadLittleEndian32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace zub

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

// The eight bytes from `at` on, the same way.
[[nodiscard]] constexpr std::uint64_t LoadLittleEndian64(const std::uint8_t* at) {
  return static_cast<std::uint64_t>(at[0]) | static_cast<std::uint64_t>(at[1]) << 8 |
         static_cast<std::uint64_t>(at[2]) << 16 | static_cast<std::uint64_t>(at[3]) << 24 |
         static_cast<std::uint64_t>(at[4]) << 32 | static_cast<std::uint64_t>(at[5]) << 40 |
         static_cast<std::uint64_t>(at[6]) << 48 | static_cast<std::uint64_t>(at[7]) << 56;
}

// Stores `value` at `at` as four bytes, the lowest first.
constexpr void StoreLittleEndian32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
  at[2] = static_cast<std::uint8_t>(value >> 16);
  at[3] = static_cast<std::uint8_t>(value >> 24);
}

}  // namespace zub

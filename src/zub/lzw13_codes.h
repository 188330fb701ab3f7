// The code stream of an LZW13 entry, as the library's decoder reads it.
// Internal to the format library.
#pragma once

#include <cstdint>

namespace zub::lzw13 {

inline constexpr std::uint32_t kClearCode = 256;
inline constexpr std::uint32_t kEndCode = 257;
inline constexpr std::uint32_t kFirstEntry = 258;

inline constexpr std::uint32_t kMinWidth = 9;
inline constexpr std::uint32_t kTopWidth = 13;

inline constexpr std::uint32_t kDictionarySize = 8992;  // codes 0 to 8991
// The input is read through a window of this many bytes; a code that starts
// at byte kRefillIndex of it or later first refills it, so that the bytes a
// code is taken from always lie in the window.
inline constexpr int kWindowSize = 8192;
inline constexpr int kRefillIndex = 8187;
// How far a damaged entry's output may grow past its header's size.
inline constexpr std::int64_t kOutputAllowance = std::int64_t{1} << 20;

}  // namespace zub::lzw13

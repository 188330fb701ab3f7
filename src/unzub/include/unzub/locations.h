// The code locations that unzub's runtime failure report shows, one per kind
// of failing operation (segment in the high word, offset in the low word).
// Every host gives the same ones, so that a location names the same
// operation everywhere.
#pragma once

#include <cstdint>

namespace unzub {

inline constexpr std::uint32_t kAtOpen = 0x0001'0041;
inline constexpr std::uint32_t kAtCreate = 0x0001'0084;
inline constexpr std::uint32_t kAtRead = 0x0001'00C6;
inline constexpr std::uint32_t kAtShortRead = 0x0001'0107;
inline constexpr std::uint32_t kAtWrite = 0x0001'0149;
inline constexpr std::uint32_t kAtSeek = 0x0001'018B;
inline constexpr std::uint32_t kAtClose = 0x0001'01CD;
inline constexpr std::uint32_t kAtConsoleWrite = 0x0002'0035;
inline constexpr std::uint32_t kAtHeap = 0x0003'0020;

}  // namespace unzub

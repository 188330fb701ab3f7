// The cells of a table row, made from the fields of one entry header, and the
// small text functions they use. All texts are code page 437 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace unzub {

inline constexpr char kBar = '\xB3';    // vertical bar
inline constexpr char kLine = '\xC4';   // horizontal line
inline constexpr char kCross = '\xC5';  // crossing
inline constexpr std::string_view kSeparator = " \xB3 ";

[[nodiscard]] std::string Spaces(int n);
[[nodiscard]] std::string TwoDigit(unsigned n);
[[nodiscard]] std::string NumberText(std::int64_t value, int width);

[[nodiscard]] std::string NameCell(std::string_view name);
[[nodiscard]] std::string SizeCell(std::int32_t size);
[[nodiscard]] std::string RatioText(std::int32_t originalSize, std::int32_t compressedSize);
[[nodiscard]] std::string MethodCell(std::uint8_t method);
[[nodiscard]] std::string CrcCell(std::uint16_t crc);
[[nodiscard]] std::string DateText(std::uint32_t dateTime);

}  // namespace unzub

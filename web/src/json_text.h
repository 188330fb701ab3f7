// The text forms of the records the viewer and the package give, the same
// as zubtool's JSON records: a JSON string of UTF-8 text, the saved share in
// per cent, the method's name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zubweb {

// `text` as a JSON string: quotes, backslashes and control characters
// escaped, U+0080-U+009F as \u00XX, a byte that is no part of UTF-8 as
// \ufffd.
[[nodiscard]] std::string JsonString(std::string_view text);

// Space saved in per cent with one decimal, rounded half away from zero;
// empty when the original size is 0 or less.
[[nodiscard]] std::string SavedPercent(std::int32_t originalSize, std::int32_t compressedSize);

// "NONE", "LZW13", or the method byte in decimal.
[[nodiscard]] std::string MethodName(std::uint8_t method);

// The bytes of `text` as lower-case hexadecimal digits.
[[nodiscard]] std::string HexBytes(std::string_view text);

}  // namespace zubweb

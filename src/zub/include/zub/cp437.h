// Code page 437 characters as UTF-8, the way a modern terminal shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zub::cp437 {

// `text` with each UTF-8 character that code page 437 has turned into its
// code page 437 byte ("CAFÉ.*" gives "CAF\x90.*"). ASCII, characters the
// code page lacks and bytes that are no UTF-8 stay as they are, so a text
// already in code page 437 is kept. Nothing becomes a zero byte.
[[nodiscard]] std::string FromUtf8(std::string_view text);

// A host text (a path: an archive, the program file) for a line on the
// console, read as a mask is: each UTF-8 character that code page 437 has
// becomes its code page 437 byte ("café.zub" gives "caf\x82.zub", which the
// console shows as "café.zub"). Every other character (a valid UTF-8
// sequence of 2 to 4 bytes, a surrogate's 3-byte form among them) becomes
// one stand-in '?', and so does each byte that is no part of a UTF-8
// sequence. ASCII stays as it is.
[[nodiscard]] std::string FromHostText(std::string_view text);

// The UTF-8 bytes of the glyph of one code page 437 byte. Control bytes are
// shown as their glyphs (0x1B as "←"), 0x00 as a blank, so that text never
// moves the cursor or sends a terminal command by itself.
[[nodiscard]] std::string_view ToUtf8(std::uint8_t ch);

// Appends the UTF-8 form of every byte of `text` to `out`.
void AppendUtf8(std::string& out, std::string_view text);

// The Unicode code point of the glyph of one code page 437 byte (0x00 as a
// blank, U+0020).
[[nodiscard]] char32_t ToCodePoint(std::uint8_t ch);

// The code page 437 byte whose glyph is `cp`, or -1 when code page 437 has no
// such character. The ASCII control characters 0x01-0x1F and 0x7F are their
// own bytes (a typed Ctrl-key), U+0000 is 0x00.
[[nodiscard]] int FromCodePoint(char32_t cp);

// The character shown for one code page 437 byte on a terminal that takes
// no byte of 0x80 or above (an 8-bit terminal acts on 0x9B and 0x9D as
// terminal commands): printable ASCII as itself, 0x00 as a blank, line and
// cross glyphs as '|', '-' and '+', shade and block glyphs (the progress
// bar's cell among them) as '#', everything else as '?'.
[[nodiscard]] char ToAscii(std::uint8_t ch);

}  // namespace zub::cp437

// Text forms of names, paths, dates and numbers for the output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zub/record_text.h"

namespace zubtool {

// The JSON and header field texts the records share with every front end
// (zub/record_text.h).
using zub::HexBytes;
using zub::IsUtf8;
using zub::JsonString;
using zub::MethodName;
using zub::SavedPercent;

// An entry name as UTF-8, each code page 437 byte as its glyph (control
// bytes included, 0x00 as a blank): never a tab, a line end or a terminal
// command.
[[nodiscard]] std::string NameUtf8(std::string_view name);
// A host text (an archive path) for one field of a tab-separated line or a
// message, safe to show on a terminal: control characters (0x00-0x1F, DEL,
// and U+0080-U+009F, whose UTF-8 form is C2 80 to C2 9F) and every byte that
// is not part of a valid UTF-8 sequence as \xHH, one per byte; all else (valid
// UTF-8) as it is.
[[nodiscard]] std::string PlainText(std::string_view text);
// The packed MS-DOS date and time in ISO 8601 form, YYYY-MM-DDTHH:MM:SS,
// its fields shown as stored (not checked against the calendar).
[[nodiscard]] std::string IsoDateTime(std::uint32_t dosDateTime);
// Whether the packed date and time names a real moment.
[[nodiscard]] bool DateTimeValid(std::uint32_t dosDateTime);
// A name typed on the command line as the entry names are stored: valid
// UTF-8 whose characters are all code page 437 glyphs becomes those bytes;
// anything else stays as it is.
[[nodiscard]] std::string NameFromHost(std::string_view typed);

}  // namespace zubtool

// Keys that a terminal sends as escape sequences, turned into the PC scan
// codes that the old platform delivered after a zero byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace keys {

enum class EscapeState {
  NeedMore,     // a sequence that has begun but is not complete yet
  Key,          // a complete sequence of a known key: `Scan` holds its code
  Unknown,      // a complete (or broken) sequence of no key we know: drop it
  NotSequence,  // ESC followed by an ordinary byte: the Esc key, then that byte
};

struct EscapeResult {
  EscapeState State = EscapeState::NeedMore;
  std::uint8_t Scan = 0;
};

// Longest sequence taken in; anything longer is dropped as unknown.
inline constexpr std::size_t kMaxEscapeLength = 32;

// Parses the bytes that followed an ESC byte (not including it). Knows the
// xterm, VT220 and Linux console forms of the arrows, Home, End, Page Up,
// Page Down, Insert, Delete and F1-F12; modifier parameters (Shift, Ctrl,
// Alt) give the key itself.
[[nodiscard]] EscapeResult ParseEscape(std::string_view afterEsc);

}  // namespace keys

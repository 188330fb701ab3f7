// Escape sequences that a terminal sends: keys turned into the PC scan codes
// that the old platform delivered after a zero byte, everything else (mouse
// reports, pasted text, answers to queries, unknown sequences) recognised
// whole so that none of its bytes is taken for a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace term::keys {

enum class EscapeState {
  NeedMore,     // a sequence that has begun but is not complete yet
  Key,          // a complete sequence of a known key: `Scan` holds its code
  Unknown,      // a complete (or broken) sequence of no key we know: drop it
  Restart,      // the sequence is broken off by this byte (an ESC), which
                // begins the next one: drop what came before it
  NotSequence,  // ESC followed by an ordinary byte: the Esc key, then that byte
};

struct EscapeResult {
  EscapeState State = EscapeState::NeedMore;
  std::uint8_t Scan = 0;
};

// A sequence longer than this (without its pasted text or string) is no
// terminal's: it is dropped as unknown at that point.
inline constexpr std::size_t kMaxEscapeLength = 64;

// The scan code that goes with the zero byte a terminal sends for
// Ctrl-Space (also Ctrl-@, Ctrl-2): the old platform's Ctrl-2, a key
// without a character code.
inline constexpr std::uint8_t kCtrlSpaceScan = 0x03;

// What has been seen of one sequence, fed one byte at a time after its ESC.
struct EscapeParser {
  enum class Part : std::uint8_t {
    Start,        // nothing after the ESC yet
    Csi,          // ESC [ and parameter or intermediate bytes
    LinuxKey,     // ESC [ [ (Linux console F1-F5)
    Ss3,          // ESC O and parameter bytes
    Mouse,        // ESC [ M: three raw bytes follow (X10 mouse report)
    Paste,        // inside bracketed paste, up to ESC [ 2 0 1 ~
    String,       // inside a control string (OSC, DCS, APC, PM, SOS), up to
                  // ESC \ (and for OSC also BEL)
  };
  Part At = Part::Start;
  std::size_t Length = 0;     // bytes taken after the ESC, pasted text not counted
  int First = -1;             // the first numeric parameter, -1 when none
  bool InFirst = true;        // still reading the first parameter
  bool Unusual = false;       // private parameters or intermediate bytes
  int MouseBytesLeft = 0;
  std::size_t PasteMatched = 0;  // bytes of the paste's end marker seen
  bool BellEnds = false;      // the string is an OSC, which BEL also ends
  bool StringEsc = false;     // the string's last byte was an ESC
};

// Starts a sequence: call after the ESC byte.
void EscapeStart(EscapeParser& parser);
// Takes the next byte of the sequence.
[[nodiscard]] EscapeResult EscapeFeed(EscapeParser& parser, std::uint8_t byte);
// Inside pasted text or a control string (a terminal's answer to a query),
// whose bytes may lag behind each other much longer than those of a key's
// sequence, and whose length has no bound.
[[nodiscard]] bool EscapeInText(const EscapeParser& parser);

// Parses the bytes that followed an ESC byte (not including it) in one go:
// the result after the last byte; a sequence complete before its last byte
// counts as unknown. Knows the xterm, VT220 and Linux console forms of the
// arrows, Home, End, Page Up, Page Down, Insert, Delete and F1-F12; modifier
// parameters (Shift, Ctrl, Alt) give the key itself.
[[nodiscard]] EscapeResult ParseEscape(std::string_view afterEsc);

}  // namespace term::keys

// Escape sequences of terminal keys to PC scan codes.
#include "term/key_codes.h"

#include <algorithm>

namespace term::keys {

namespace {

// PC scan codes.
constexpr std::uint8_t kF1 = 0x3B;  // F1..F10 are 0x3B..0x44
constexpr std::uint8_t kF11 = 0x85;
constexpr std::uint8_t kF12 = 0x86;
constexpr std::uint8_t kHome = 0x47;
constexpr std::uint8_t kUp = 0x48;
constexpr std::uint8_t kPgUp = 0x49;
constexpr std::uint8_t kLeft = 0x4B;
constexpr std::uint8_t kRight = 0x4D;
constexpr std::uint8_t kEnd = 0x4F;
constexpr std::uint8_t kDown = 0x50;
constexpr std::uint8_t kPgDn = 0x51;
constexpr std::uint8_t kIns = 0x52;
constexpr std::uint8_t kDel = 0x53;
constexpr std::uint8_t kShiftTab = 0x0F;

constexpr EscapeResult Found(std::uint8_t scan) { return {EscapeState::Key, scan}; }
constexpr EscapeResult kUnknown{EscapeState::Unknown, 0};
constexpr EscapeResult kNeedMore{EscapeState::NeedMore, 0};

// Final byte of a CSI or SS3 sequence without a number: arrows, Home, End,
// and F1-F4 (SS3 P..S, or CSI 1;mod P..S).
EscapeResult LetterKey(char final) {
  switch (final) {
    case 'A': return Found(kUp);
    case 'B': return Found(kDown);
    case 'C': return Found(kRight);
    case 'D': return Found(kLeft);
    case 'H': return Found(kHome);
    case 'F': return Found(kEnd);
    case 'P': return Found(kF1);
    case 'Q': return Found(kF1 + 1);
    case 'R': return Found(kF1 + 2);
    case 'S': return Found(kF1 + 3);
    default: return kUnknown;
  }
}

// CSI n ~ (VT220 editing and function keys).
EscapeResult TildeKey(int n) {
  switch (n) {
    case 1: case 7: return Found(kHome);
    case 2: return Found(kIns);
    case 3: return Found(kDel);
    case 4: case 8: return Found(kEnd);
    case 5: return Found(kPgUp);
    case 6: return Found(kPgDn);
    case 11: case 12: case 13: case 14: case 15:
      return Found(static_cast<std::uint8_t>(kF1 + (n - 11)));
    case 17: case 18: case 19: case 20: case 21:
      return Found(static_cast<std::uint8_t>(kF1 + 5 + (n - 17)));
    case 23: return Found(kF11);
    case 24: return Found(kF12);
    default: return kUnknown;
  }
}

constexpr EscapeResult kRestart{EscapeState::Restart, 0};

// The end of pasted text.
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr int kPasteBegin = 200;
constexpr int kX10MouseBytes = 3;

bool IsFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }

// A parameter byte of a CSI or SS3 sequence.
void TakeParameter(EscapeParser& p, std::uint8_t b) {
  if (b >= '0' && b <= '9') {
    if (p.InFirst) p.First = std::min((p.First < 0 ? 0 : p.First) * 10 + (b - '0'), 1000);
  } else if (b == ';' || b == ':') {
    p.InFirst = false;
  } else {
    p.Unusual = true;  // "<", "=", ">" or "?": mouse reports, answers to queries
  }
}

// The final byte of a CSI sequence.
EscapeResult CsiFinal(EscapeParser& p, std::uint8_t final) {
  if (p.Unusual) return kUnknown;
  if (final == '~') {
    if (p.First == kPasteBegin) {
      // Pasted text follows: none of it is a key.
      p.At = EscapeParser::Part::Paste;
      p.PasteMatched = 0;
      return kNeedMore;
    }
    return TildeKey(p.First);
  }
  if (final == 'Z') return Found(kShiftTab);
  // A letter key carries no number or the number 1 (then a modifier).
  if (p.First > 1) return kUnknown;
  return LetterKey(static_cast<char>(final));
}

EscapeResult FeedCsi(EscapeParser& p, std::uint8_t b) {
  if (p.Length == 2) {  // the first byte after "ESC ["
    if (b == '[') {
      p.At = EscapeParser::Part::LinuxKey;
      return kNeedMore;
    }
    if (b == 'M') {
      p.At = EscapeParser::Part::Mouse;
      p.MouseBytesLeft = kX10MouseBytes;
      return kNeedMore;
    }
  }
  if (IsParameter(b)) {
    TakeParameter(p, b);
    return kNeedMore;
  }
  if (IsIntermediate(b)) {
    p.Unusual = true;
    return kNeedMore;
  }
  if (IsFinal(b)) return CsiFinal(p, b);
  return kUnknown;  // a control byte or a byte above 0x7E: broken off
}

EscapeResult FeedSs3(EscapeParser& p, std::uint8_t b) {
  if (IsParameter(b)) {  // an old xterm's modifier, as in ESC O 5 A
    TakeParameter(p, b);
    return kNeedMore;
  }
  if (IsFinal(b) && !p.Unusual) return LetterKey(static_cast<char>(b));
  return kUnknown;
}

// Control strings: ESC ] (OSC), ESC P (DCS), ESC _ (APC), ESC ^ (PM) and
// ESC X (SOS). Terminals send them as answers to queries (a colour, their
// name and version); their text may hold any letter.
constexpr std::uint8_t kOsc = ']';
constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kStringTerminator = '\\';  // after an ESC

bool BeginsString(std::uint8_t b) { return b == kOsc || b == 'P' || b == '_' || b == '^' || b == 'X'; }

// Everything up to the string terminator ESC \ belongs to the string, an ESC
// followed by another byte too: a broken-off string never lets its text be
// read as keys (the pause of the text ends it, see EscapeInText). An OSC
// also ends at BEL, as xterm's answers do.
EscapeResult FeedString(EscapeParser& p, std::uint8_t b) {
  if (p.StringEsc && b == kStringTerminator) return kUnknown;
  if (p.BellEnds && b == kBell) return kUnknown;
  p.StringEsc = b == 0x1B;
  return kNeedMore;
}

EscapeResult FeedPaste(EscapeParser& p, std::uint8_t b) {
  if (b == static_cast<std::uint8_t>(kPasteEnd[p.PasteMatched])) {
    if (++p.PasteMatched == kPasteEnd.size()) return kUnknown;  // the paste is over
  } else {
    // Only the marker's first byte is an ESC, so a mismatch can only start
    // the marker again with this very byte.
    p.PasteMatched = b == 0x1B ? 1 : 0;
  }
  return kNeedMore;
}

}  // namespace

void EscapeStart(EscapeParser& parser) { parser = EscapeParser{}; }

bool EscapeInText(const EscapeParser& parser) {
  return parser.At == EscapeParser::Part::Paste || parser.At == EscapeParser::Part::String;
}

EscapeResult EscapeFeed(EscapeParser& p, std::uint8_t b) {
  using Part = EscapeParser::Part;
  if (p.At == Part::Paste) return FeedPaste(p, b);
  if (p.At == Part::String) return FeedString(p, b);
  if (p.At == Part::Mouse) {
    // The report's bytes are raw values, ESC and letters among them.
    ++p.Length;
    return --p.MouseBytesLeft == 0 ? kUnknown : kNeedMore;
  }
  ++p.Length;
  if (b == 0x1B && p.At != Part::Start) return kRestart;
  if (p.Length > kMaxEscapeLength) return kUnknown;
  switch (p.At) {
    case Part::Start:
      if (b == '[') {
        p.At = Part::Csi;
        return kNeedMore;
      }
      if (b == 'O') {
        p.At = Part::Ss3;
        return kNeedMore;
      }
      if (BeginsString(b)) {
        p.At = Part::String;
        p.BellEnds = b == kOsc;
        p.StringEsc = false;
        return kNeedMore;
      }
      return {EscapeState::NotSequence, 0};
    case Part::Csi:
      return FeedCsi(p, b);
    case Part::LinuxKey:
      if (b >= 'A' && b <= 'E') return Found(static_cast<std::uint8_t>(kF1 + (b - 'A')));
      return kUnknown;
    case Part::Ss3:
      return FeedSs3(p, b);
    case Part::Mouse:
    case Part::Paste:
    case Part::String:
      break;
  }
  return kUnknown;
}

EscapeResult ParseEscape(std::string_view afterEsc) {
  EscapeParser parser;
  EscapeStart(parser);
  EscapeResult result;
  for (std::size_t i = 0; i < afterEsc.size(); ++i) {
    result = EscapeFeed(parser, static_cast<std::uint8_t>(afterEsc[i]));
    if (result.State != EscapeState::NeedMore && i + 1 != afterEsc.size()) {
      if (result.State == EscapeState::NotSequence) return result;
      return kUnknown;
    }
  }
  return result;
}

}  // namespace term::keys

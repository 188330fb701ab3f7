// Escape sequences of terminal keys to PC scan codes.
#include "platform/key_codes.h"

namespace keys {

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

// The bytes after "ESC [".
EscapeResult ParseCsi(std::string_view body) {
  if (body.empty()) return kNeedMore;
  if (body[0] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (body.size() == 1) return kNeedMore;
    if (body[1] >= 'A' && body[1] <= 'E') return Found(static_cast<std::uint8_t>(kF1 + (body[1] - 'A')));
    return kUnknown;
  }
  // Parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte
  // 0x40-0x7E.
  std::size_t i = 0;
  bool privateForm = false;  // "<", "=", ">" or "?" parameters: mouse reports etc.
  int first = -1;            // the first numeric parameter
  bool inFirst = true;
  while (i < body.size()) {
    const auto b = static_cast<unsigned char>(body[i]);
    if (b < 0x30 || b > 0x3F) break;
    if (b >= '0' && b <= '9') {
      if (inFirst) first = (first < 0 ? 0 : first) * 10 + (b - '0');
      if (first > 1000) first = 1000;
    } else if (b == ';' || b == ':') {
      inFirst = false;
    } else {
      privateForm = true;
    }
    ++i;
  }
  while (i < body.size()) {
    const auto b = static_cast<unsigned char>(body[i]);
    if (b < 0x20 || b > 0x2F) break;
    privateForm = true;
    ++i;
  }
  if (i == body.size()) return kNeedMore;
  const auto final = static_cast<unsigned char>(body[i]);
  if (final < 0x40 || final > 0x7E || i + 1 != body.size()) return kUnknown;
  if (privateForm) return kUnknown;
  if (final == '~') return TildeKey(first);
  if (final == 'Z') return Found(kShiftTab);
  // A letter key carries no number or the number 1 (then a modifier).
  if (first > 1) return kUnknown;
  return LetterKey(static_cast<char>(final));
}

}  // namespace

EscapeResult ParseEscape(std::string_view afterEsc) {
  if (afterEsc.empty()) return kNeedMore;
  if (afterEsc.size() > kMaxEscapeLength) return kUnknown;
  const char lead = afterEsc[0];
  if (lead == '[') return ParseCsi(afterEsc.substr(1));
  if (lead == 'O') {
    if (afterEsc.size() == 1) return kNeedMore;
    if (afterEsc.size() > 2) return kUnknown;
    return LetterKey(afterEsc[1]);
  }
  return {EscapeState::NotSequence, 0};
}

}  // namespace keys

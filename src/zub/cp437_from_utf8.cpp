// UTF-8 text, as a host's command line gives it, to code page 437.
#include <array>

#include "zub/cp437.h"

namespace zub::cp437 {

namespace {

// The length of the UTF-8 sequence that starts at `at`, when it is one of
// two or three bytes (every glyph of the code page is one); 0 otherwise.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// The code page 437 byte whose glyph is `sequence`; 0 when there is none.
std::uint8_t ByteOf(std::string_view sequence) {
  for (unsigned b = 0x01; b <= 0xFF; ++b) {
    if (ToUtf8(static_cast<std::uint8_t>(b)) == sequence) return static_cast<std::uint8_t>(b);
  }
  return 0;
}

// The length of the UTF-8 character that starts at `at` (1 to 4 bytes, its
// shortest form, at most U+10FFFF; a surrogate's form is taken, as a Windows
// host hands one on), or 0 when the byte there starts none.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the byte after the lead
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;  // no overlong form
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

constexpr char kStandIn = '?';

}  // namespace

std::string FromHostText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = CharacterLength(text, at);
    if (length == 0) {
      out += kStandIn;  // one for each byte that starts no character
      ++at;
      continue;
    }
    if (length == 1) {
      out += text[at];
    } else {
      const std::uint8_t b = ByteOf(text.substr(at, length));
      out += b != 0 ? static_cast<char>(b) : kStandIn;
    }
    at += length;
  }
  return out;
}

std::string FromUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = SequenceLength(text, at);
    if (length != 0) {
      const std::uint8_t b = ByteOf(text.substr(at, length));
      if (b != 0) {
        out += static_cast<char>(b);
        at += length;
        continue;
      }
    }
    out += text[at];
    ++at;
  }
  return out;
}

}  // namespace zub::cp437

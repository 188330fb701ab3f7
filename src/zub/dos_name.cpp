/*
 * Checks names against the 8.3 rules and turns UTF-8 text into upper-case code page 437 names.
 * CheckDosName works on code page 437 bytes and returns the first rule broken, for which
 * NameProblemText has the wording. DosNameFromUtf8 converts without applying the 8.3 rules, so its
 * result still needs CheckDosName.
 */
#include "zub/dos_name.h"

#include <array>

#include "zub/cp437.h"

namespace zub {

namespace {

constexpr std::size_t kMaxBase = 8;
constexpr std::size_t kMaxExtension = 3;

// Characters below 0x80 that a name may hold besides letters and digits.
constexpr std::string_view kPunctuation = "!#$%&'()-@^_`{}~";

// Lower-case letters fail here as well; CheckDosName tests for them first so that they get a
// reason of their own.
bool IsNameByte(unsigned char byte) {
  if (byte >= 0x80) return true;
  if ((byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
  return kPunctuation.find(static_cast<char>(byte)) != std::string_view::npos;
}

// Changes ASCII letters only: a code page 437 byte such as 0x82 (é) stays as it is and does not
// become 0x90 (É).
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The base of a name compared without letter case: the old platform's
// devices answer to their names with any extension.
bool IsDeviceBase(std::string_view base) {
  std::string upper;
  for (const char c : base) upper += Upper(c);
  constexpr std::array<std::string_view, 5> kNames = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  for (const std::string_view device : kNames) {
    if (upper == device) return true;
  }
  // The length test comes first, so upper[3] exists when it is read. COM1 matches; COM0 and COM10
  // do not.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace

NameProblem CheckDosName(std::string_view name, HostNameRule hostAccepts) {
  if (name.empty()) return NameProblem::Empty;
  // The host's own rule is left for the end, so a name that also breaks an 8.3 rule is reported
  // for that rule.
  if (!IsExtractableName(name, nullptr)) return NameProblem::NotExtractable;
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  // The split is at the first dot, so "A.B.TXT" leaves "B.TXT" as extension and is reported as
  // SecondDot before the extension's length is tested. Without a dot the base is the whole name.
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty()) return NameProblem::NoBase;
  if (base.size() > kMaxBase) return NameProblem::BaseTooLong;
  if (extension.find('.') != std::string_view::npos) return NameProblem::SecondDot;
  if (extension.size() > kMaxExtension) return NameProblem::ExtensionTooLong;
  for (const char c : name) {
    if (c == '.') continue;
    if (c >= 'a' && c <= 'z') return NameProblem::Lowercase;
    if (!IsNameByte(static_cast<unsigned char>(c))) return NameProblem::BadCharacter;
  }
  if (IsDeviceBase(base)) return NameProblem::DeviceName;
  if (!IsExtractableName(name, hostAccepts)) return NameProblem::HostRefuses;
  return NameProblem::None;
}

std::string_view NameProblemText(NameProblem problem) {
  switch (problem) {
    case NameProblem::None: return "";
    case NameProblem::Empty: return "the name is empty";
    case NameProblem::NotExtractable: return "the name is \".\" or \"..\", or holds a drive or directory part or a control character";
    case NameProblem::BaseTooLong: return "more than 8 characters before the dot";
    case NameProblem::ExtensionTooLong: return "more than 3 characters after the dot";
    case NameProblem::NoBase: return "nothing before the dot";
    case NameProblem::SecondDot: return "more than one dot";
    case NameProblem::Lowercase: return "a lower-case letter (names are upper case)";
    case NameProblem::BadCharacter: return "a character an 8.3 name cannot hold (a blank or one of \" * + , ; < = > ? [ ] |)";
    case NameProblem::DeviceName: return "the name of a device (CON, PRN, AUX, NUL, CLOCK$, COM1-COM9, LPT1-LPT9)";
    case NameProblem::HostRefuses: return "a name this system cannot give a file";
  }
  return "";
}

// Returns false with `name` empty as soon as one character cannot be converted; empty input gives
// true and an empty name. `utf8` must not view the storage of `name`, which is cleared before the
// first read.
bool DosNameFromUtf8(std::string_view utf8, std::string& name) {
  name.clear();
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    int length = 1;
    char32_t cp = lead;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 only values
    // past U+10FFFF. They match none of the three ranges and are refused below, together with
    // stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07;
    } else if (lead >= 0x80) {
      name.clear();
      return false;
    }
    // Tested before the continuation bytes are read, so a sequence cut off by the end of the text
    // is refused and not read past.
    if (at + static_cast<std::size_t>(length) > utf8.size()) {
      name.clear();
      return false;
    }
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[at + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) {
        name.clear();
        return false;
      }
      // Each continuation byte adds six bits: 0xC3 0x89 starts as 3 and becomes 3 << 6 | 9 = 0xC9,
      // É.
      cp = cp << 6 | (next & 0x3F);
    }
    // Overlong forms and surrogates are no UTF-8; FromCodePoint turns down
    // everything code page 437 lacks.
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    const int byte = overlong || (cp >= 0xD800 && cp <= 0xDFFF) ? -1 : cp437::FromCodePoint(cp);
    if (byte < 0) {
      name.clear();
      return false;
    }
    name += Upper(static_cast<char>(byte));
    at += static_cast<std::size_t>(length);
  }
  return true;
}

}  // namespace zub

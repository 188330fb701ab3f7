// The names a new entry may have: 8.3 names that the old platform could
// hold and that every extraction writes (see IsExtractableName).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zub/names.h"

namespace zub {

// What keeps a name from being an entry's name; None when nothing does.
enum class NameProblem : std::uint8_t {
  None,
  Empty,              // no name at all
  NotExtractable,     // ".", "..", a drive or directory part, a control byte
  BaseTooLong,        // more than 8 characters before the dot
  ExtensionTooLong,   // more than 3 characters after it
  NoBase,             // nothing before the dot (".TXT")
  SecondDot,          // a dot in the extension
  Lowercase,          // a letter a-z: the old platform's names are upper case
  BadCharacter,       // a blank or one of " * + , ; < = > ? [ ] |
  DeviceName,         // CON, PRN, AUX, NUL, CLOCK$, COM1-COM9, LPT1-LPT9 (with any extension)
  HostRefuses,        // the host's own rule (HostNameRule) turns it down
};

// Whether `name` (code page 437 bytes) can be a new entry's name: a base of
// 1 to 8 characters, then optionally a dot and 1 to 3 more; letters upper
// case; digits, the bytes 0x80 to 0xFF and ! # $ % & ' ( ) - @ ^ _ ` { } ~;
// no name the old platform keeps for a device; and one that
// IsExtractableName takes with `hostAccepts`, so that the entry extracts
// where the archive is made. The first problem found is returned.
[[nodiscard]] NameProblem CheckDosName(std::string_view name, HostNameRule hostAccepts);

// A sentence that says what is wrong ("more than 8 characters before the
// dot"); empty for None.
[[nodiscard]] std::string_view NameProblemText(NameProblem problem);

// The entry name for a name typed or found in UTF-8: each character as its
// code page 437 byte and the letters a-z in upper case, as the old platform
// stored every name. Nothing else is changed: the result is checked with
// CheckDosName like any other name. False when `utf8` is no UTF-8 or holds
// a character code page 437 lacks (`name` is then empty).
[[nodiscard]] bool DosNameFromUtf8(std::string_view utf8, std::string& name);

}  // namespace zub

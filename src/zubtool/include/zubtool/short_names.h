// The 8.3 names convert --to zub gives the files of another archive. A file
// keeps its name where that is a valid entry name; otherwise the name is
// made one by this rule:
//
//   1. the last part of the path (a file in a folder is flattened);
//   2. each character as its code page 437 byte, "_" for one code page 437
//      lacks (and for each byte that is no UTF-8);
//   3. the letters a-z in upper case;
//   4. leading dots dropped; the last dot parts base and extension, every
//      other dot becomes "_";
//   5. "_" for every character an entry name may not hold (a blank, a
//      control byte, one of " * + , / : ; < = > ? [ \ ] |);
//   6. the base cut to 8 characters ("_" when nothing is left), the
//      extension to 3;
//   7. "_" after the base of a device name (CON, PRN, AUX, NUL, CLOCK$,
//      COM1-COM9, LPT1-LPT9);
//   8. a name an earlier file of the same archive has: its base cut so that
//      "~N" fits in 8 characters, with the first N from 1 that no earlier
//      file has ("LONGNA~1.TXT").
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace zubtool {

class ShortNames {
 public:
  // The entry name (code page 437 bytes) for the file at `path` (UTF-8 or
  // bytes) of another archive, taken for this archive; empty when no name
  // can be had.
  [[nodiscard]] std::string Take(std::string_view path);

 private:
  std::set<std::string> taken_;
};

// Rules 1 to 7 alone.
[[nodiscard]] std::string ShortName(std::string_view path);

}  // namespace zubtool

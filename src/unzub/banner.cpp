/*
 * Writes the program's opening banner and its usage help to the console, line by line. The syntax
 * line is built separately, so it can be shown alone or at the head of the full usage block.
 */
#include "unzub/banner.h"

#include <array>

#include "host/console.h"

#ifndef UNZUB_BUILD_DATE
// A build may supply its own value, but it must be a string literal, since it is joined to the
// neighbouring literals at compile time.
#define UNZUB_BUILD_DATE __DATE__
#endif
#ifndef UNZUB_BUILD_TIME
#define UNZUB_BUILD_TIME __TIME__
#endif

namespace unzub {

void WriteBanner() {
  host::console::WriteLine();
  host::console::WriteLine("ZUB FILE DECOMPRESSION UTILITY - Build Version 3.OOOO (built " UNZUB_BUILD_DATE ")");
  // Kept well under 80 characters: a full row would wrap before its line end.
  host::console::WriteLine("Written by the unzub developers, built " UNZUB_BUILD_DATE " at " UNZUB_BUILD_TIME ".");
  host::console::WriteLine();
}

void WriteSyntax(std::string_view program, std::string_view tail) {
  // No blank is put between program and tail, so the tail has to start with its own.
  std::string line = "Syntax = ";
  line += program;
  line += tail;
  host::console::WriteLine(line);
}

void WriteUsage(std::string_view program) {
  WriteSyntax(program, " -(d/l) Archive [Mask [Todir]]");
  static constexpr std::array<std::string_view, 11> kLines = {
      "",
      "e.g. -d archive.zub *.*",
      "     -d archive.zub *.nfo c:\\dcmp",
      "     -d archive.zub *.n?o",
      "",
      "     -l archive.zub",
      "     -l archive.zub *.*",
      "     -l archive.zub *.n?o",
      "",
      "Note: in order to use the 'Todir' when decompressing an archive",
      "you MUST use the 'Mask' parameter!!!!.",
  };
  for (std::string_view line : kLines) host::console::WriteLine(line);
}

}  // namespace unzub

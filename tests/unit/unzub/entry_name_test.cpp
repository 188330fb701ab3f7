#include <gtest/gtest.h>

#include "unzub/extract.h"

namespace {

TEST(IsValidEntryName, PassesOverNamesThatAreNoFileInsideTheDestination) {
  const struct {
    std::string_view Name;
    bool Valid;
  } cases[] = {
      {"README.TXT", true},
      {"MAKEFILE", true},
      {".HIDDEN", true},
      {"A B.TXT", true},        // a blank is a character like any other
      {"CAF\x90.TXT", true},    // code page 437 letters
      {"A\x7F.TXT", true},
#ifdef _WIN32
      // Names Windows keeps for devices, or changes on the way in.
      {"TWELVECHARS.", false},
      {"...", false},
      {"A.TXT ", false},
      {"*?.TXT", false},
      {"A<B", false},
      {"A>B", false},
      {"A\"B", false},
      {"A|B", false},
      {"CON", false},
      {"con.txt", false},
      {"Nul", false},
      {"PRN.X", false},
      {"AUX.DAT", false},
      {"COM1", false},
      {"com9.log", false},
      {"LPT1", false},
      {"LPT9.TXT", false},
      {"NUL .TXT", false},
      {"COM\xFD", false},     // COM with a superscript two
      {"CONIN$", false},
      {"CONOUT$", false},
      {"COM0", true},          // no device
      {"COM10", true},
      {"LPT", true},
      {"CONSOLE", true},
      {"AUXX.TXT", true},
      {"NULL.TXT", true},
      {"XCON", true},
      {"CONIN$.TXT", true},
#else
      {"TWELVECHARS.", true},
      {"...", true},            // an ordinary name on this host
      {"*?.TXT", true},
      {"CON", true},            // no device names here
      {"A.TXT ", true},
#endif
      {"", false},
      {".", false},
      {"..", false},
      {"../X", false},
      {"/ETC", false},
      {"A/B", false},
      {"..\\X", false},
      {"A\\B", false},
      {"C:X", false},
      {"A:", false},
      {"A\x1B[2J.TXT", false},  // control bytes
      {"BELL\x07.TXT", false},
      {std::string_view("A\0B", 3), false},
      {"TAB\t", false},
      {"\x1F", false},
  };
  for (const auto& c : cases) EXPECT_EQ(unzub::IsValidEntryName(c.Name), c.Valid) << c.Name;
}

TEST(HostFileName, ConvertsCodePage437ToUtf8) {
  const struct {
    std::string_view Name;
    std::string_view Host;
  } cases[] = {
      {"README.TXT", "README.TXT"},
      {"CAF\x90.TXT", "CAF\xC3\x89.TXT"},  // É
      {"\x81" "BER", "\xC3\xBC" "BER"},     // ü
      {"\xE1.DAT", "\xC3\x9F.DAT"},         // ß
      {"\xB3\xC4", "\xE2\x94\x82\xE2\x94\x80"},  // │─
  };
  for (const auto& c : cases) EXPECT_EQ(unzub::HostFileName(c.Name), c.Host) << c.Name;
}

}  // namespace

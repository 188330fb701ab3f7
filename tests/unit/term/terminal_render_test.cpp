// Terminal rendering: relative moves, pending wrap, and nothing sent for a
// redraw that changes nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "term/screen.h"

namespace {

std::unique_ptr<term::screen::Screen> MakeTerminal(int width = 80, int height = 25) {
  auto s = std::make_unique<term::screen::Screen>();
  term::screen::ScreenStart(*s, term::screen::RenderMode::Terminal, width, height);
  return s;
}

std::string Take(term::screen::Screen& s) {
  std::string out;
  out.swap(s.Out);
  return out;
}

// The progress bar's redraw: from the saved position, `cells` shade cells,
// erased when there are 20, and back to the saved position.
void RedrawBar(term::screen::Screen& s, int cells) {
  const int x = s.View.X;
  const int y = s.View.Y;
  for (int i = 0; i < cells; ++i) term::screen::ScreenPut(s, 0xB1);
  if (cells == 20) {
    term::screen::ScreenGotoXY(s, x, y);
    term::screen::ScreenWrite(s, std::string(20, ' '));
  }
  term::screen::ScreenGotoXY(s, x, y);
}

// The progress bar shows the cursor back on its first cell after every
// redraw that changed the screen; one that changed nothing sends nothing.
TEST(TerminalRender, ShownCursorGoesBackAtOnce) {
  auto s = MakeTerminal();
  term::screen::ScreenWrite(*s, "README.TXT \xB3 ");
  Take(*s);
  RedrawBar(*s, 3);
  term::screen::ScreenShowCursor(*s);
  EXPECT_EQ(Take(*s), "▒▒▒\x1b[14G");
  RedrawBar(*s, 3);
  term::screen::ScreenShowCursor(*s);
  EXPECT_EQ(Take(*s), "");
  RedrawBar(*s, 4);
  term::screen::ScreenShowCursor(*s);
  EXPECT_EQ(Take(*s), "\x1b[17G▒\x1b[14G");
  std::string cells;
  for (int i = 5; i <= 20; ++i) cells += "▒";
  RedrawBar(*s, 20);
  term::screen::ScreenShowCursor(*s);
  EXPECT_EQ(Take(*s), "\x1b[18G" + cells + "\x1b[14G" + std::string(20, ' ') + "\x1b[14G");
  term::screen::ScreenWrite(*s, "done");
  EXPECT_EQ(Take(*s), "done");
}

TEST(PlainRender, ShownCursorSendsNothing) {
  term::screen::Screen s;
  term::screen::ScreenStart(s, term::screen::RenderMode::Plain, 80, 25);
  term::screen::ScreenWrite(s, "ab");
  term::screen::ScreenGotoXY(s, 1, 1);
  term::screen::ScreenShowCursor(s);
  EXPECT_EQ(Take(s), "");
}

TEST(TerminalRender, StartsInColumnOneOfTheBottomRow) {
  auto s = MakeTerminal(80, 30);
  EXPECT_EQ(s->View.X, 1);
  EXPECT_EQ(s->View.Y, 30);
}

TEST(TerminalRender, TextAndLineEnd) {
  auto s = MakeTerminal();
  term::screen::ScreenWrite(*s, "Hi \x1b[2J");
  term::screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "Hi ←[2J\r\n");
}

TEST(TerminalRender, UnchangedRedrawSendsNothing) {
  auto s = MakeTerminal();
  term::screen::ScreenWrite(*s, "README.TXT \xB3 ");
  Take(*s);
  RedrawBar(*s, 3);
  EXPECT_EQ(Take(*s), "▒▒▒");  // the move back waits for real output
  RedrawBar(*s, 3);
  EXPECT_EQ(Take(*s), "");
  term::screen::ScreenBeforeKey(*s);  // before a key the cursor is shown where the model has it
  EXPECT_EQ(Take(*s), "\x1b[14G");
  RedrawBar(*s, 3);
  EXPECT_EQ(Take(*s), "");
  RedrawBar(*s, 4);
  EXPECT_EQ(Take(*s), "\x1b[17G▒");
  RedrawBar(*s, 20);
  EXPECT_EQ(Take(*s), "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\x1b[14G" + std::string(20, ' '));
  RedrawBar(*s, 0);
  EXPECT_EQ(Take(*s), "");
}

TEST(TerminalRender, CursorMoveIsSentOnlyBeforeRealOutput) {
  auto s = MakeTerminal(80, 25);
  term::screen::ScreenWrite(*s, "abc");
  Take(*s);
  term::screen::ScreenGotoXY(*s, 10, 20);
  term::screen::ScreenGotoXY(*s, 40, 22);
  term::screen::ScreenGotoXY(*s, 2, 25);
  EXPECT_EQ(Take(*s), "");
  term::screen::ScreenWrite(*s, "b");  // 'b' is already there
  EXPECT_EQ(Take(*s), "");
  term::screen::ScreenWrite(*s, "X");
  EXPECT_EQ(Take(*s), "\x1b[3GX");
}

TEST(TerminalRender, MovesAreRelative) {
  auto s = MakeTerminal(80, 25);
  term::screen::ScreenWrite(*s, "abc");
  term::screen::ScreenGotoXY(*s, 5, 22);
  term::screen::ScreenWrite(*s, "up");
  term::screen::ScreenGotoXY(*s, 1, 24);
  term::screen::ScreenWrite(*s, "down");
  term::screen::ScreenGotoXY(*s, 30, 24);
  term::screen::ScreenWrite(*s, "x");
  EXPECT_EQ(Take(*s), "abc\x1b[3A\x1b[5Gup\x1b[2B\rdown\x1b[30Gx");
}

TEST(TerminalRender, LastColumnKeepsTerminalCursorWithModel) {
  auto s = MakeTerminal(5, 3);
  term::screen::ScreenGotoXY(*s, 1, 2);
  term::screen::ScreenWrite(*s, "abcde");
  EXPECT_EQ(s->View.X, 1);
  EXPECT_EQ(s->View.Y, 3);
  EXPECT_EQ(Take(*s), "\x1b[1Aabcde\r\n");
  term::screen::ScreenWrite(*s, "f");
  EXPECT_EQ(Take(*s), "f");
}

TEST(TerminalRender, LastColumnOfBottomRowScrollsTheTerminal) {
  auto s = MakeTerminal(4, 3);
  term::screen::ScreenWrite(*s, "wxyz");
  EXPECT_EQ(Take(*s), "wxyz\r\n");
  EXPECT_EQ(s->View.Y, 3);
  EXPECT_EQ(term::screen::ModelRow(s->View, 2), "wxyz");
  // An unchanged last-column cell above the bottom row sends nothing; the
  // model's cursor goes to the next row.
  term::screen::ScreenGotoXY(*s, 4, 2);
  term::screen::ScreenWrite(*s, "z");
  EXPECT_EQ(Take(*s), "");
  EXPECT_EQ(s->View.X, 1);
  EXPECT_EQ(s->View.Y, 3);
  term::screen::ScreenWrite(*s, "q");
  EXPECT_EQ(Take(*s), "q");
}

TEST(TerminalRender, ScrolledInRowIsRedrawn) {
  auto s = MakeTerminal(10, 2);
  term::screen::ScreenWrite(*s, "   ");
  term::screen::ScreenLineEnd(*s);  // bottom row: scrolls; the new row is unknown
  Take(*s);
  term::screen::ScreenWrite(*s, "   ");
  EXPECT_EQ(Take(*s), "   ");
}

TEST(TerminalRender, FinishEndsPartRowAndShowsCursor) {
  auto s = MakeTerminal(80, 25);
  term::screen::ScreenWrite(*s, "abc");
  term::screen::ScreenGotoXY(*s, 1, 25);
  Take(*s);
  term::screen::ScreenFinish(*s);  // column 1: no line end, but the cursor goes there
  EXPECT_EQ(Take(*s), "\r");
  term::screen::ScreenGotoXY(*s, 2, 23);
  term::screen::ScreenFinish(*s);
  EXPECT_EQ(Take(*s), "\x1b[2A\x1b[2G\r\n");
  term::screen::ScreenFinish(*s);
  EXPECT_EQ(Take(*s), "");
}

TEST(TerminalRender, LineEndFromAnotherRowMovesThereFirst) {
  auto s = MakeTerminal(80, 25);
  term::screen::ScreenWrite(*s, "a");
  term::screen::ScreenGotoXY(*s, 1, 20);
  term::screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "a\x1b[5A\r\n");
  EXPECT_EQ(s->View.Y, 21);
  EXPECT_EQ(s->TermY, 21);
}

// A bar kept in its row: the last column is written once, the terminal
// holds a pending wrap there, and the next output moves the cursor first.
TEST(TerminalRender, WriteKeptInItsRowNeverWraps) {
  auto s = MakeTerminal(10, 5);
  term::screen::ScreenGotoXY(*s, 7, 5);
  Take(*s);
  for (int i = 0; i < 30; ++i) term::screen::ScreenPutInRow(*s, 0xB1);
  EXPECT_EQ(Take(*s), "\x1b[7G▒▒▒▒");  // no line end, no scroll
  EXPECT_EQ(s->View.X, 10);
  EXPECT_EQ(s->View.Y, 5);
  term::screen::ScreenGotoXY(*s, 7, 5);
  term::screen::ScreenPutInRow(*s, 'd');
  EXPECT_EQ(Take(*s), "\x1b[7Gd");
  term::screen::ScreenGotoXY(*s, 10, 5);
  term::screen::ScreenPutInRow(*s, 'x');
  EXPECT_EQ(Take(*s), "\x1b[10Gx");
  term::screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "\r\n");
}

// A terminal whose character set is not UTF-8 gets no byte of 0x80 or
// above: table characters and the bar cell as ASCII stand-ins, others '?'.
TEST(TerminalRender, AsciiGlyphsSendNoHighByte) {
  auto s = MakeTerminal(80, 25);
  s->Shown = term::screen::Glyphs::Ascii;
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  term::screen::ScreenWrite(*s, all.substr(0, 79));
  term::screen::ScreenLineEnd(*s);
  term::screen::ScreenWrite(*s, all.substr(79, 79));
  term::screen::ScreenLineEnd(*s);
  term::screen::ScreenWrite(*s, all.substr(158));
  term::screen::ScreenLineEnd(*s);
  const std::string out = Take(*s);
  for (const char c : out) EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
  term::screen::ScreenWrite(*s, "CAF\x90 \xB3 \xC4\xC5\xB1\x1b[2J");
  EXPECT_EQ(Take(*s), "CAF? | -+#?[2J");
}

// After a stop and continue the row is drawn again on the terminal's line,
// from its first column, and the cursor goes back where the model has it.
TEST(TerminalRender, RedrawRowAfterAStop) {
  auto s = MakeTerminal(20, 5);
  term::screen::ScreenWrite(*s, "X.TXT \xB3 Overwrite");
  term::screen::ScreenGotoXY(*s, 9, 5);
  Take(*s);
  term::screen::ScreenRedrawRow(*s);
  EXPECT_EQ(Take(*s), "\rX.TXT │ Overwrite\x1b[K\x1b[9G");
  // A row that fills the screen's width leaves no room to erase.
  auto full = MakeTerminal(5, 3);
  term::screen::ScreenWrite(*full, "abcd");
  term::screen::ScreenPutInRow(*full, 'e');
  Take(*full);
  term::screen::ScreenRedrawRow(*full);
  EXPECT_EQ(Take(*full), "\rabcde\x1b[5G");  // out of the pending wrap, onto the cursor's cell
  term::screen::ScreenPut(*full, 'f');
  EXPECT_EQ(Take(*full), "f\r\n");
}

}  // namespace

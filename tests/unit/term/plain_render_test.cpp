// Plain rendering (pipe, file): the screen's text row by row.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "term/screen.h"

namespace {

// Drives a screen in plain mode through writes, cursor moves, line ends and key waits, and
// compares the text that gathers in its Out string. Tests start from a screen of their own, 80 by
// 25 unless the row width matters, and read Out through Take, so an expectation sees just what was
// added since the one before. A row stays pending while the cursor moves inside it; a line end, a
// wrap, a move to another row, a key wait or the finish brings it out. The glyph tests check how a
// screen byte becomes UTF-8 or ASCII text.
std::unique_ptr<term::screen::Screen> MakePlain(int width = 80, int height = 25) {
  auto s = std::make_unique<term::screen::Screen>();
  term::screen::ScreenStart(*s, term::screen::RenderMode::Plain, width, height);
  return s;
}

// The swap leaves Out empty, so a second Take that returns "" proves that the steps in between
// wrote nothing.
std::string Take(term::screen::Screen& s) {
  std::string out;
  out.swap(s.Out);
  return out;
}

TEST(PlainRender, RowIsWrittenWhenItEnds) {
  auto s = MakePlain();
  term::screen::ScreenWrite(*s, "hello");
  EXPECT_EQ(Take(*s), "");
  term::screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "hello\n");
  // A line end on an untouched row still gives its newline, unlike a key wait, a move away or the
  // finish, which skip such a row.
  term::screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "\n");
}

TEST(PlainRender, TrailingBlanksStay) {
  auto s = MakePlain();
  term::screen::ScreenWrite(*s, "done   ");
  term::screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "done   \n");
}

TEST(PlainRender, RowGoesToRightmostColumnWritten) {
  auto s = MakePlain();
  term::screen::ScreenWrite(*s, "abcdefghij");
  // Columns count from 1: column 3 holds the c, so XY replaces c and d and the row stays ten cells
  // long.
  term::screen::ScreenGotoXY(*s, 3, 1);
  term::screen::ScreenWrite(*s, "XY");  // overwrites inside the row
  // Only written cells set the row's length: going to column 20 and back must not pad the row past
  // the j.
  term::screen::ScreenGotoXY(*s, 20, 1);
  term::screen::ScreenGotoXY(*s, 3, 1);  // moves in the row write nothing
  EXPECT_EQ(Take(*s), "");
  term::screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "abXYefghij\n");

  term::screen::ScreenGotoXY(*s, 5, 2);
  term::screen::ScreenWrite(*s, "z");
  term::screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "    z\n");  // cells before it that nobody wrote are blanks
}

TEST(PlainRender, WrapInLastColumnEndsTheRow) {
  auto s = MakePlain(4, 3);
  // Four columns hold abcd; e and f go on to the next row, which stays pending until its own line
  // end.
  term::screen::ScreenWrite(*s, "abcdef");
  EXPECT_EQ(Take(*s), "abcd\n");
  term::screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "ef\n");
}

TEST(PlainRender, RowIsShownBeforeKeyAndAgainWhenItEnds) {
  // The overwrite question answered with N: two lines in a log.
  auto s = MakePlain();
  term::screen::ScreenWrite(*s, "NAME.TXT \xB3 ");
  // The text before it fills 11 cells, so this is column 12, where the answer later goes over the
  // question.
  const int statusColumn = s->View.X;
  term::screen::ScreenWrite(*s, "Overwrite [Y/N/A] : ");
  term::screen::ScreenBeforeKey(*s);
  EXPECT_EQ(Take(*s), "NAME.TXT │ Overwrite [Y/N/A] : \n");
  term::screen::ScreenBeforeKey(*s);  // an ignored key: the row did not change
  EXPECT_EQ(Take(*s), "");
  term::screen::ScreenGotoXY(*s, statusColumn, s->View.Y);
  // The padding makes 20 characters, as long as the question; a shorter text would leave the
  // question's tail in the row.
  term::screen::ScreenWrite(*s, "skipped             ");
  term::screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "NAME.TXT │ skipped             \n");
}

TEST(PlainRender, EmptyRowIsNotShownBeforeKey) {
  auto s = MakePlain();
  term::screen::ScreenBeforeKey(*s);
  EXPECT_EQ(Take(*s), "");
}

TEST(PlainRender, MoveToAnotherRowEndsTheCurrentOne) {
  auto s = MakePlain();
  term::screen::ScreenWrite(*s, "first");
  term::screen::ScreenGotoXY(*s, 1, 5);
  EXPECT_EQ(Take(*s), "first\n");
  term::screen::ScreenGotoXY(*s, 1, 7);  // nothing written in row 5: nothing to show
  EXPECT_EQ(Take(*s), "");
  term::screen::ScreenWrite(*s, "seventh");
  term::screen::ScreenGotoXY(*s, 3, 1);  // back to a row written before: it starts empty
  term::screen::ScreenWrite(*s, "x");
  EXPECT_EQ(Take(*s), "seventh\n");
  term::screen::ScreenFinish(*s);
  EXPECT_EQ(Take(*s), "  x\n");
}

TEST(PlainRender, GlyphsAreUtf8) {
  auto s = MakePlain();
  // The length 6 is given because the text holds a zero byte, at which a plain C string would end.
  // That byte comes out as a blank, and 0x1B as an arrow, not as a raw escape.
  term::screen::ScreenWrite(*s, std::string("\x1b\xB3\0\xC4\xC5|", 6));
  term::screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "←│ ─┼|\n");
}

TEST(PlainRender, FinishEndsPartRowOnceOnly) {
  auto s = MakePlain();
  term::screen::ScreenWrite(*s, "partial");
  term::screen::ScreenFinish(*s);
  EXPECT_EQ(Take(*s), "partial\n");
  term::screen::ScreenFinish(*s);
  EXPECT_EQ(Take(*s), "");
  term::screen::ScreenWrite(*s, "line");
  term::screen::ScreenLineEnd(*s);
  // The line end left the cursor on an untouched row, so the finish adds no empty line.
  term::screen::ScreenFinish(*s);
  EXPECT_EQ(Take(*s), "line\n");
}

TEST(PlainRender, ProgressRedrawsInARowCostNothingUntilItEnds) {
  auto s = MakePlain();
  term::screen::ScreenWrite(*s, "prefix ");
  const int x = s->View.X;
  // The bar grows from 0 to 20 cells, and the last pass blanks it again. The row keeps its full
  // width, so of the 20 blanks "done" covers 4 and 16 remain.
  for (int cells = 0; cells <= 20; ++cells) {
    term::screen::ScreenGotoXY(*s, x, 1);
    for (int i = 0; i < cells; ++i) term::screen::ScreenPut(*s, 0xB1);
    if (cells == 20) {
      term::screen::ScreenGotoXY(*s, x, 1);
      term::screen::ScreenWrite(*s, std::string(20, ' '));
    }
    term::screen::ScreenGotoXY(*s, x, 1);
  }
  EXPECT_EQ(Take(*s), "");
  term::screen::ScreenWrite(*s, "done");
  term::screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "prefix done" + std::string(16, ' ') + "\n");
}

TEST(Glyphs, AsciiStandIns) {
  struct Case {
    std::uint8_t Ch;
    char Shown;
  };
  const Case cases[] = {
      {'A', 'A'},   {' ', ' '},   {'~', '~'},   {0x00, ' '},  {0x1B, '?'},  {0x07, '?'},  {0x7F, '?'},
      {0xB3, '|'},  {0xBA, '|'},  {0xC4, '-'},  {0xCD, '-'},  {0xC5, '+'},  {0xDA, '+'},  {0xBF, '+'},
      {0xC0, '+'},  {0xD9, '+'},  {0xCE, '+'},  {0xB1, '#'},  {0xB0, '#'},  {0xDB, '#'},  {0xDF, '#'},
      {0x90, '?'},  {0x9B, '?'},  {0x9D, '?'},  {0xE1, '?'},  {0xFF, '?'},  {0x80, '?'},
  };
  for (const Case& c : cases) {
    std::string out;
    term::screen::AppendGlyph(out, term::screen::Glyphs::Ascii, c.Ch);
    EXPECT_EQ(out, std::string(1, c.Shown)) << int{c.Ch};
  }
  std::string utf8;
  term::screen::AppendGlyph(utf8, term::screen::Glyphs::Utf8, 0xB1);
  EXPECT_EQ(utf8, "▒");
}

TEST(PlainRender, AsciiGlyphsAndABarKeptInItsRow) {
  auto s = MakePlain(20, 5);
  s->Shown = term::screen::Glyphs::Ascii;
  term::screen::ScreenWrite(*s, "A.TXT \xB3 ");
  const int x = s->View.X;
  // The bar starts in column 9 of 20, so 12 of the 40 puts find a cell and the rest must not wrap.
  // "done" then covers 4 cells, leaving 8.
  for (int i = 0; i < 40; ++i) term::screen::ScreenPutInRow(*s, 0xB1);
  term::screen::ScreenGotoXY(*s, x, 1);
  term::screen::ScreenWrite(*s, "done");
  term::screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "A.TXT | done########\n");
}

TEST(PlainRender, RowTextForAQuestionAndRedraw) {
  auto s = MakePlain();
  term::screen::ScreenWrite(*s, "A \xB3 Overwrite [Y/N/A] : ");
  // The glyph set is an argument here, and asking for the text neither writes to Out nor marks the
  // row as shown: the key wait below still writes it once.
  EXPECT_EQ(term::screen::ScreenPlainRowText(*s, term::screen::Glyphs::Utf8), "A │ Overwrite [Y/N/A] : ");
  EXPECT_EQ(term::screen::ScreenPlainRowText(*s, term::screen::Glyphs::Ascii), "A | Overwrite [Y/N/A] : ");
  term::screen::ScreenBeforeKey(*s);
  EXPECT_EQ(Take(*s), "A │ Overwrite [Y/N/A] : \n");
  term::screen::ScreenBeforeKey(*s);
  EXPECT_EQ(Take(*s), "");
  term::screen::ScreenRedrawRow(*s);  // continued after a stop: shown again before the next key
  term::screen::ScreenBeforeKey(*s);
  EXPECT_EQ(Take(*s), "A │ Overwrite [Y/N/A] : \n");
}

}  // namespace

// Plain rendering (pipe, file): the screen's text row by row.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "term/screen.h"

namespace {

// Every test starts from a screen in plain mode with nothing written. ScreenStart has to run
// before the first write, since it sets the mode and the size. Tests of wrapping or clipping pass
// a small size; the others have room to spare at 80 by 25.
std::unique_ptr<screen::Screen> MakePlain(int width = 80, int height = 25) {
  auto s = std::make_unique<screen::Screen>();
  screen::ScreenStart(*s, screen::RenderMode::Plain, width, height);
  return s;
}

// The swap leaves Out empty, so each expectation sees just the bytes added since the previous
// Take, and an empty result proves that nothing was emitted in between.
std::string Take(screen::Screen& s) {
  std::string out;
  out.swap(s.Out);
  return out;
}

TEST(PlainRender, RowIsWrittenWhenItEnds) {
  auto s = MakePlain();
  screen::ScreenWrite(*s, "hello");
  EXPECT_EQ(Take(*s), "");
  screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "hello\n");
  screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "\n");
}

TEST(PlainRender, TrailingBlanksStay) {
  auto s = MakePlain();
  screen::ScreenWrite(*s, "done   ");
  screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "done   \n");
}

// Written cells set the row's length, not cursor moves: going to column 20 adds nothing to the ten
// letters. Columns count from 1, so XY replaces c and d.
TEST(PlainRender, RowGoesToRightmostColumnWritten) {
  auto s = MakePlain();
  screen::ScreenWrite(*s, "abcdefghij");
  screen::ScreenGotoXY(*s, 3, 1);
  screen::ScreenWrite(*s, "XY");  // overwrites inside the row
  screen::ScreenGotoXY(*s, 20, 1);
  screen::ScreenGotoXY(*s, 3, 1);  // moves in the row write nothing
  EXPECT_EQ(Take(*s), "");
  screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "abXYefghij\n");

  screen::ScreenGotoXY(*s, 5, 2);
  screen::ScreenWrite(*s, "z");
  screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "    z\n");  // cells before it that nobody wrote are blanks
}

// With four columns, e no longer fits and goes to the next row, which sends out abcd without a
// ScreenLineEnd; ef waits for its own.
TEST(PlainRender, WrapInLastColumnEndsTheRow) {
  auto s = MakePlain(4, 3);
  screen::ScreenWrite(*s, "abcdef");
  EXPECT_EQ(Take(*s), "abcd\n");
  screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "ef\n");
}

// ScreenBeforeKey emits the row but keeps its cells, so the answer can still overwrite part of it
// and the whole row comes out again.
TEST(PlainRender, RowIsShownBeforeKeyAndAgainWhenItEnds) {
  // The overwrite question answered with N: two lines in a log.
  auto s = MakePlain();
  screen::ScreenWrite(*s, "NAME.TXT \xB3 ");
  // The name, the bar and the blanks around it fill 11 columns, so this is column 12, where the
  // answer later replaces the question.
  const int statusColumn = s->View.X;
  screen::ScreenWrite(*s, "Overwrite [Y/N/A] : ");
  screen::ScreenBeforeKey(*s);
  EXPECT_EQ(Take(*s), "NAME.TXT │ Overwrite [Y/N/A] : \n");
  screen::ScreenBeforeKey(*s);  // an ignored key: the row did not change
  EXPECT_EQ(Take(*s), "");
  screen::ScreenGotoXY(*s, statusColumn, s->View.Y);
  // Padded to 20 characters, the length of the question, so that none of the question's tail
  // survives.
  screen::ScreenWrite(*s, "skipped             ");
  screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "NAME.TXT │ skipped             \n");
}

TEST(PlainRender, EmptyRowIsNotShownBeforeKey) {
  auto s = MakePlain();
  screen::ScreenBeforeKey(*s);
  EXPECT_EQ(Take(*s), "");
}

// Leaving a row emits it if it holds text. The rows jumped over give no empty lines: going from
// row 1 to row 5 yields just the first row.
TEST(PlainRender, MoveToAnotherRowEndsTheCurrentOne) {
  auto s = MakePlain();
  screen::ScreenWrite(*s, "first");
  screen::ScreenGotoXY(*s, 1, 5);
  EXPECT_EQ(Take(*s), "first\n");
  screen::ScreenGotoXY(*s, 1, 7);  // nothing written in row 5: nothing to show
  EXPECT_EQ(Take(*s), "");
  screen::ScreenWrite(*s, "seventh");
  screen::ScreenGotoXY(*s, 3, 1);  // back to a row written before: it starts empty
  screen::ScreenWrite(*s, "x");
  EXPECT_EQ(Take(*s), "seventh\n");
  screen::ScreenFinish(*s);
  EXPECT_EQ(Take(*s), "  x\n");
}

TEST(PlainRender, GlyphsAreUtf8) {
  auto s = MakePlain();
  // The length is given because the text holds a zero byte, which would otherwise end it after two
  // characters. That byte shows as a blank.
  screen::ScreenWrite(*s, std::string("\x1b\xB3\0\xC4\xC5|", 6));
  screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "←│ ─┼|\n");
}

TEST(PlainRender, FinishEndsPartRowOnceOnly) {
  auto s = MakePlain();
  screen::ScreenWrite(*s, "partial");
  screen::ScreenFinish(*s);
  EXPECT_EQ(Take(*s), "partial\n");
  screen::ScreenFinish(*s);
  EXPECT_EQ(Take(*s), "");
  screen::ScreenWrite(*s, "line");
  screen::ScreenLineEnd(*s);
  screen::ScreenFinish(*s);
  EXPECT_EQ(Take(*s), "line\n");
}

// The prefix takes 7 columns and the bar grows to 20, so the row reaches column 27. Blanking the
// bar does not shorten it: after "prefix done", 11 columns, 16 blanks remain.
TEST(PlainRender, ProgressRedrawsInARowCostNothingUntilItEnds) {
  auto s = MakePlain();
  screen::ScreenWrite(*s, "prefix ");
  const int x = s->View.X;
  for (int cells = 0; cells <= 20; ++cells) {
    screen::ScreenGotoXY(*s, x, 1);
    for (int i = 0; i < cells; ++i) screen::ScreenPut(*s, 0xB1);
    if (cells == 20) {
      // Back to the bar's start; without this the blanks would follow the bar and stretch the row
      // to 47 columns.
      screen::ScreenGotoXY(*s, x, 1);
      screen::ScreenWrite(*s, std::string(20, ' '));
    }
    screen::ScreenGotoXY(*s, x, 1);
  }
  EXPECT_EQ(Take(*s), "");
  screen::ScreenWrite(*s, "done");
  screen::ScreenLineEnd(*s);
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
    screen::AppendGlyph(out, screen::Glyphs::Ascii, c.Ch);
    // The code is printed as a number, since many of these bytes are not printable.
    EXPECT_EQ(out, std::string(1, c.Shown)) << int{c.Ch};
  }
  std::string utf8;
  screen::AppendGlyph(utf8, screen::Glyphs::Utf8, 0xB1);
  EXPECT_EQ(utf8, "▒");
}

TEST(PlainRender, AsciiGlyphsAndABarKeptInItsRow) {
  auto s = MakePlain(20, 5);
  s->Shown = screen::Glyphs::Ascii;
  screen::ScreenWrite(*s, "A.TXT \xB3 ");
  const int x = s->View.X;
  // Eight columns are taken, so 12 of the 40 cells fit. The rest must neither wrap nor end the
  // row, which finishes as 8 columns of prefix, done and 8 marks.
  for (int i = 0; i < 40; ++i) screen::ScreenPutInRow(*s, 0xB1);
  screen::ScreenGotoXY(*s, x, 1);
  screen::ScreenWrite(*s, "done");
  screen::ScreenLineEnd(*s);
  EXPECT_EQ(Take(*s), "A.TXT | done########\n");
}

TEST(PlainRender, RowTextForAQuestionAndRedraw) {
  auto s = MakePlain();
  screen::ScreenWrite(*s, "A \xB3 Overwrite [Y/N/A] : ");
  // The glyph set is an argument here, and one row gives both forms because its cells hold codes,
  // not converted text. Reading it does not count as showing it: ScreenBeforeKey still emits the
  // row afterwards.
  EXPECT_EQ(screen::ScreenPlainRowText(*s, screen::Glyphs::Utf8), "A │ Overwrite [Y/N/A] : ");
  EXPECT_EQ(screen::ScreenPlainRowText(*s, screen::Glyphs::Ascii), "A | Overwrite [Y/N/A] : ");
  screen::ScreenBeforeKey(*s);
  EXPECT_EQ(Take(*s), "A │ Overwrite [Y/N/A] : \n");
  screen::ScreenBeforeKey(*s);
  EXPECT_EQ(Take(*s), "");
  screen::ScreenRedrawRow(*s);  // continued after a stop: shown again before the next key
  screen::ScreenBeforeKey(*s);
  EXPECT_EQ(Take(*s), "A │ Overwrite [Y/N/A] : \n");
}

}  // namespace

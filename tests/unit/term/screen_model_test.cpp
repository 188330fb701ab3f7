// The screen model: cursor, wrap, scroll, moves and the cell grid.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "term/screen_model.h"

namespace {

// Positions count from 1, so the default start is the top left cell. The sizes go to ModelInit as
// given, which lets a test pass 1000 or -3 and see what becomes of them.
std::unique_ptr<term::screen::Model> MakeModel(int width, int height, int x = 1, int y = 1) {
  auto model = std::make_unique<term::screen::Model>();
  term::screen::ModelInit(*model, width, height, x, y);
  return model;
}

// Drops the PutResult of each write; a test that checks one calls ModelPut itself. Text that
// reaches the last column wraps here just as single writes do.
void PutText(term::screen::Model& m, const std::string& text) {
  for (char c : text) term::screen::ModelPut(m, static_cast<std::uint8_t>(c));
}

TEST(ScreenModel, LastColumnWrapsToNextRow) {
  auto m = MakeModel(5, 3);
  PutText(*m, "abcd");
  EXPECT_EQ(m->X, 5);
  // After four characters the cursor stands on column 5 with nothing wrapped yet. The fifth wraps
  // at once, with no pending state, and Column tells where the character went, not where the
  // cursor ended up.
  const term::screen::PutResult put = term::screen::ModelPut(*m, 'e');
  EXPECT_TRUE(put.Wrapped);
  EXPECT_FALSE(put.Scrolled);
  EXPECT_EQ(put.Column, 5);
  EXPECT_EQ(m->X, 1);
  EXPECT_EQ(m->Y, 2);
  EXPECT_EQ(term::screen::ModelRow(*m, 1), "abcde");
}

TEST(ScreenModel, WrapOnBottomRowScrolls) {
  auto m = MakeModel(3, 2);
  PutText(*m, "abcdef");  // fills both rows; the last character scrolls
  EXPECT_EQ(m->X, 1);
  EXPECT_EQ(m->Y, 2);
  EXPECT_EQ(term::screen::ModelRow(*m, 1), "def");
  EXPECT_EQ(term::screen::ModelRow(*m, 2), "   ");
  // ModelRow shows a blank for a written space and for an unknown cell alike, so only CellAt can
  // prove that the scrolled-in row is unknown.
  EXPECT_EQ(term::screen::CellAt(*m, 1, 2), term::screen::kUnknownCell);
}

TEST(ScreenModel, LineEndScrollsOnlyOnBottomRow) {
  auto m = MakeModel(4, 3);
  PutText(*m, "ab");
  // The return value tells whether the screen scrolled. With 3 rows the first two line ends only
  // move down; the third, from row 3, scrolls and drops "ab".
  EXPECT_FALSE(term::screen::ModelLineEnd(*m));
  EXPECT_EQ(m->Y, 2);
  PutText(*m, "cd");
  EXPECT_FALSE(term::screen::ModelLineEnd(*m));
  PutText(*m, "ef");
  EXPECT_TRUE(term::screen::ModelLineEnd(*m));
  EXPECT_EQ(m->X, 1);
  EXPECT_EQ(m->Y, 3);
  EXPECT_EQ(term::screen::ModelRow(*m, 1), "cd  ");
  EXPECT_EQ(term::screen::ModelRow(*m, 2), "ef  ");
  EXPECT_EQ(term::screen::ModelRow(*m, 3), "    ");
}

TEST(ScreenModel, ManyScrollsKeepRowsInOrder) {
  // Starting on the bottom row makes each number scroll the screen exactly once, 1000 times in all
  // for 4 rows.
  auto m = MakeModel(3, 4, 1, 4);
  for (int i = 0; i < 1000; ++i) {
    PutText(*m, std::to_string(i % 1000).substr(0, 3));
    // A three-digit number fills the row and has already wrapped to column 1. A line end after it
    // would scroll a second time and leave a blank row between numbers; "7" stops in column 2 and
    // needs one.
    if (m->X != 1) term::screen::ModelLineEnd(*m);
  }
  // Rows are padded: "997", "998", "999" above an empty bottom row.
  EXPECT_EQ(term::screen::ModelRow(*m, 1), "997");
  EXPECT_EQ(term::screen::ModelRow(*m, 2), "998");
  EXPECT_EQ(term::screen::ModelRow(*m, 3), "999");
  EXPECT_EQ(term::screen::ModelRow(*m, 4), "   ");
}

TEST(ScreenModel, GotoOutsideScreenIsIgnored) {
  auto m = MakeModel(10, 5);
  // An assertion that stops the test, because the loop below takes 4,3 as the position that
  // refused moves must leave alone.
  ASSERT_TRUE(term::screen::ModelGotoXY(*m, 4, 3));
  struct Case {
    int X, Y;
  };
  // The first four cases step just outside one edge each: 0 is below the first column or row, 11
  // is past width 10 and 6 is past height 5.
  for (const Case c : {Case{0, 1}, Case{1, 0}, Case{11, 1}, Case{1, 6}, Case{-1, -1}, Case{300, 300}}) {
    EXPECT_FALSE(term::screen::ModelGotoXY(*m, c.X, c.Y)) << c.X << "," << c.Y;
    EXPECT_EQ(m->X, 4);
    EXPECT_EQ(m->Y, 3);
  }
  EXPECT_TRUE(term::screen::ModelGotoXY(*m, 10, 5));
  EXPECT_EQ(m->X, 10);
  EXPECT_EQ(m->Y, 5);
}

TEST(ScreenModel, RowIsFullWidthWithBlanksForUnwrittenCells) {
  auto m = MakeModel(8, 2);
  term::screen::ModelGotoXY(*m, 3, 2);
  term::screen::ModelPut(*m, 0xB3);
  // Zero is a character that can be written and must come back as a zero byte, not as the blank of
  // an unwritten cell.
  term::screen::ModelPut(*m, 0x00);
  // The length of 8 is needed because the zero byte would otherwise end the literal after three
  // characters.
  EXPECT_EQ(term::screen::ModelRow(*m, 2), std::string("  \xB3\0    ", 8));
  EXPECT_EQ(term::screen::ModelRow(*m, 1), std::string(8, ' '));
  EXPECT_EQ(term::screen::ModelRow(*m, 0), "");
  EXPECT_EQ(term::screen::ModelRow(*m, 3), "");
}

TEST(ScreenModel, PutReportsWhetherTheCellChanged) {
  auto m = MakeModel(10, 2);
  EXPECT_TRUE(term::screen::ModelPut(*m, ' ').Changed);  // unknown before
  // The write moved the cursor to column 2, so it has to go back for the next one to meet the same
  // cell.
  term::screen::ModelGotoXY(*m, 1, 1);
  EXPECT_FALSE(term::screen::ModelPut(*m, ' ').Changed);
  term::screen::ModelGotoXY(*m, 1, 1);
  EXPECT_TRUE(term::screen::ModelPut(*m, 'x').Changed);
}

TEST(ScreenModel, SizeIsClampedTo8Bits) {
  auto m = MakeModel(1000, 400);
  EXPECT_EQ(m->Width, 255);
  EXPECT_EQ(m->Height, 255);
  // Zero and negative sizes are not raised to 1 but replaced by 80 by 25.
  auto unknown = MakeModel(0, -3);
  EXPECT_EQ(unknown->Width, 80);
  EXPECT_EQ(unknown->Height, 25);
  // A start outside the screen is pulled to the last column and row, whereas ModelGotoXY refuses
  // such a position.
  auto startOutside = MakeModel(10, 5, 40, 40);
  EXPECT_EQ(startOutside->X, 10);
  EXPECT_EQ(startOutside->Y, 5);
}

// A write kept in its row: in the last column the cursor stays, and later
// characters replace that cell; before it, it is an ordinary write.
TEST(ScreenModel, WriteKeptInItsRowStopsAtTheLastColumn) {
  auto m = MakeModel(5, 3, 3, 2);
  // From column 3, "a" and "b" take columns 3 and 4, then "c" to "f" land on column 5 in turn, and
  // the last one stays.
  for (const char c : std::string("abcdef")) term::screen::ModelPutInRow(*m, static_cast<std::uint8_t>(c));
  EXPECT_EQ(m->X, 5);
  EXPECT_EQ(m->Y, 2);
  EXPECT_EQ(term::screen::ModelRow(*m, 2), "  abf");
  EXPECT_EQ(term::screen::ModelRow(*m, 3), "     ");
  const term::screen::PutResult same = term::screen::ModelPutInRow(*m, 'f');
  EXPECT_FALSE(same.Changed);
  EXPECT_FALSE(same.Wrapped);
  EXPECT_FALSE(same.Scrolled);
  EXPECT_EQ(same.Column, 5);
  // On the bottom row it never scrolls.
  term::screen::ModelGotoXY(*m, 5, 3);
  const term::screen::PutResult bottom = term::screen::ModelPutInRow(*m, 'z');
  EXPECT_TRUE(bottom.Changed);
  EXPECT_FALSE(bottom.Scrolled);
  EXPECT_EQ(term::screen::ModelRow(*m, 3), "    z");
  EXPECT_EQ(m->Y, 3);
}

}  // namespace

// A model started anew at other sizes keeps only the rows it has, and every
// row of the new size, down to the largest, takes characters and scrolls.
TEST(ScreenModel, StartedAnewAtEverySize) {
  // One model serves all sizes, so each round begins with the cells and scrolling of the round
  // before it, including a large screen followed by a tiny one.
  auto m = MakeModel(80, 25);
  for (const auto& [width, height] : {std::pair{80, 25}, std::pair{255, 255}, std::pair{3, 2}, std::pair{40, 100}}) {
    term::screen::ModelInit(*m, width, height, 1, height);
    // Each row takes kMaxSize cells whatever the width; only the height changes the size of the
    // grid.
    EXPECT_EQ(m->Cells.size(), static_cast<std::size_t>(height) * term::screen::kMaxSize);
    EXPECT_EQ(term::screen::CellAt(*m, width, height), term::screen::kUnknownCell);
    // The run of "x" fills the bottom row and scrolls it up, then "yz" starts the new one. Widths
    // must be at least 3 here: at 2, "yz" would fill its row and scroll again.
    PutText(*m, std::string(static_cast<std::size_t>(width), 'x') + "yz");
    EXPECT_EQ(term::screen::ModelRow(*m, height), "yz" + std::string(static_cast<std::size_t>(width) - 2, ' '));
    if (height > 1) {
      EXPECT_EQ(term::screen::ModelRow(*m, height - 1), std::string(static_cast<std::size_t>(width), 'x'));
    }
  }
}

// The progress bar on the in-memory console.
#include <algorithm>
#include <csignal>
#include <limits>
#include <string>
#include <vector>

#include "decode_harness.h"

namespace lzw13test {
namespace {

constexpr char kCell = '\xB1';
constexpr int kColumn = 30;  // where the bar starts in these tests
constexpr int kRow = 5;

class ProgressTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
  }
  // The decode's output grows to `count` bytes in all.
  void OutputUpTo(int count) { count_ = std::max(count_, count); }
  // The decoder's report of its count.
  void ShowProgress() { bar_.Report(count_); }
  // The bar as it stands: the row from the bar's first cell on.
  [[nodiscard]] static std::string Bar() { return host::console::ScreenRow(kRow).substr(kColumn - 1); }
  static void ExpectCursorHome() {
    EXPECT_EQ(host::console::WhereX(), kColumn);
    EXPECT_EQ(host::console::WhereY(), kRow);
  }
  static std::string Cells(int n) { return std::string(static_cast<std::size_t>(n), kCell); }

  unzub::ProgressBar bar_;
  std::int32_t count_ = 0;
};

TEST(BarLength, Table) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int32_t Count, Expected;
    int Cells;
  };
  const Case cases[] = {
      {0, 100, 0},       {4, 100, 0},        {5, 100, 1},          {9, 100, 1},        {10, 100, 2},
      {99, 100, 19},     {100, 100, 20},     {104, 100, 20},       {105, 100, 21},     {110, 100, 22},
      {1, 3, 6},         {2, 3, 13},         {3, 3, 20},           {5, 0, 0},          {0, 0, 0},
      {10, -5, 0},       {10, std::numeric_limits<std::int32_t>::min(), 0},
      // Counts whose product by 100 does not fit in 32 bits stay exact.
      {21474837, 21474837, 20},             {1900000000, 2000000000, 19},
      {kMax, kMax, 20},  {kMax / 2, kMax, 9},
      // Never more than 255 cells.
      {1279, 100, 255},  {1280, 100, 255},   {kMax, 1, 255},       {127, 10, 254},
  };
  for (const Case& c : cases)
    EXPECT_EQ(unzub::BarLength(c.Count, c.Expected), c.Cells) << c.Count << " of " << c.Expected;
}

// Each row: the expected size, then after how many bytes the bar shows how
// many cells. The column behind the bar holds other text, which the bar
// leaves alone except where it draws.
TEST_F(ProgressTest, CellsLeftOnTheScreen) {
  struct Step {
    int Count;
    int Cells;    // cells left on the screen
    int Blanks;   // blanks written over an erased bar
  };
  struct Case {
    std::int32_t Expected;
    std::vector<Step> Steps;
  };
  const Case cases[] = {
      {100, {{0, 0, 0}, {4, 0, 0}, {5, 1, 0}, {50, 10, 0}, {99, 19, 0}, {100, 0, 20}}},
      {3, {{0, 0, 0}, {1, 6, 0}, {2, 13, 0}, {3, 0, 20}}},
      {0, {{0, 0, 0}, {10, 0, 0}, {1000, 0, 0}}},
      {100, {{97, 19, 0}}},               // a decode that ends short
      {100, {{50, 10, 0}, {110, 22, 0}}},  // one that outputs more than expected
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("expected size " + std::to_string(c.Expected));
    host::console::UseMemoryScreen(80, 25);
    host::console::GotoXY(kColumn, kRow);
    host::console::Write(std::string(40, '.'));
    host::console::GotoXY(kColumn, kRow);
    count_ = 0;
    bar_.Start(c.Expected);
    for (const Step& s : c.Steps) {
      SCOPED_TRACE("after " + std::to_string(s.Count) + " bytes");
      OutputUpTo(s.Count);
      ShowProgress();
      const int untouched = 40 - s.Cells - s.Blanks;
      EXPECT_EQ(Bar().substr(0, 40), Cells(s.Cells) + std::string(static_cast<std::size_t>(s.Blanks), ' ') +
                                          std::string(static_cast<std::size_t>(untouched), '.'));
      ExpectCursorHome();
    }
  }
}

// A bar longer than the rest of the row stops at the row's last column,
// leaving the next row alone, and the cursor goes back to where it starts.
TEST_F(ProgressTest, LongBarStopsAtTheRowsEndAndCursorComesBack) {
  host::console::GotoXY(1, kRow + 1);
  host::console::Write("next row");
  bar_.Start(10);
  host::console::GotoXY(kColumn, kRow);
  OutputUpTo(128);  // 1280 %: 256 cells, cut to 255
  ShowProgress();
  ExpectCursorHome();
  EXPECT_EQ(Bar(), Cells(80 - kColumn + 1));
  EXPECT_EQ(host::console::ScreenRow(kRow + 1).substr(0, 9), "next row ");
}

// A call that would draw the bar the screen already shows writes nothing: a
// mark put on the bar in between stays. A changed bar is drawn in full.
TEST_F(ProgressTest, UnchangedBarIsNotRedrawn) {
  bar_.Start(100);
  host::console::GotoXY(kColumn, kRow);
  OutputUpTo(30);
  ShowProgress();
  ASSERT_EQ(Bar().substr(0, 6), Cells(6));

  host::console::Write("X");
  host::console::GotoXY(kColumn, kRow);
  OutputUpTo(34);  // still 6 cells
  for (int i = 0; i < 100; ++i) ShowProgress();
  EXPECT_EQ(Bar().substr(0, 6), "X" + Cells(5));
  ExpectCursorHome();

  OutputUpTo(35);  // 7 cells: drawn again from the first cell
  ShowProgress();
  EXPECT_EQ(Bar().substr(0, 8), Cells(7) + " ");
  ExpectCursorHome();

  // A bar that moved is drawn at its new place.
  host::console::GotoXY(kColumn, kRow + 1);
  ShowProgress();
  EXPECT_EQ(host::console::ScreenRow(kRow + 1).substr(kColumn - 1, 8), Cells(7) + " ");

  // A new decode (a new expected size) draws its bar even at the same place.
  host::console::GotoXY(kColumn, kRow);
  host::console::Write("XXXXXXX");
  host::console::GotoXY(kColumn, kRow);
  bar_.Start(100);
  ShowProgress();
  EXPECT_EQ(Bar().substr(0, 8), Cells(7) + " ");
}

// What each call leaves: the observer hears from the calls that look at the
// screen; those in between left it as it was.
std::vector<int> gShown;
std::int64_t gFirstCall = 0;
std::size_t gLooks = 0;  // calls that looked at the screen
void RecordShown(std::int64_t call, int cells) {
  ++gLooks;
  const auto index = static_cast<std::size_t>(call - gFirstCall);
  const int before = gShown.empty() ? 0 : gShown.back();
  gShown.resize(index - 1, before);
  gShown.push_back(cells);
}

// A redraw after every byte, for sizes that make every bar length and the
// erased full bar: what each call leaves on the screen is what the
// definition gives for its count, whether the call drew or only compared
// the count with the range of its bar.
TEST_F(ProgressTest, EveryCallLeavesTheBarItsCountGives) {
  for (const std::int32_t expected : {1, 3, 7, 20, 100, 997, 5000}) {
    SCOPED_TRACE("expected size " + std::to_string(expected));
    host::console::UseMemoryScreen(80, 25);
    host::console::GotoXY(kColumn, kRow);
    count_ = 0;
    bar_.Start(expected);
    gShown.clear();
    gLooks = 0;
    gFirstCall = bar_.Calls();
    bar_.SetObserver(RecordShown);
    int shown = 0;
    std::vector<int> want;
    const int last = expected * 13 / 10 + 3;
    for (int count = 0; count <= last; ++count) {
      OutputUpTo(count);
      ShowProgress();
      const int cells = unzub::BarLength(count, expected);
      if (cells > 0) shown = cells == 20 ? 0 : cells;
      want.push_back(shown);
    }
    bar_.SetObserver(nullptr);
    gShown.resize(want.size(), gShown.empty() ? 0 : gShown.back());
    EXPECT_EQ(gShown, want);
    // With many bytes to a cell, most calls found their bar in place and
    // only compared the count.
    if (expected >= 100) {
      EXPECT_LT(gLooks, want.size() / 4);
    }
    // Up to the row's last column.
    const std::string bar = Bar() + host::console::ScreenRow(kRow + 1);
    EXPECT_EQ(bar.find_first_not_of(kCell), static_cast<std::size_t>(std::min(shown, 80 - kColumn + 1)));
    ExpectCursorHome();
  }
}

using ProgressDeathTest = ProgressTest;

// The break key as the host delivers it: SIGINT on POSIX; on Windows what
// the console's control handler does for Ctrl-C on its own thread.
void PressBreakKey() {
#ifdef _WIN32
  host::console::detail::SignalPending = 1;
  host::console::detail::Attention = 1;
#else
  raise(SIGINT);
#endif
}

// A redraw that only compares the count still notices the break key.
TEST_F(ProgressDeathTest, BreakIsNoticedByARedrawThatDrawsNothing) {
  EXPECT_EXIT(
      {
        bar_.Start(100);
        host::console::GotoXY(kColumn, kRow);
        OutputUpTo(30);
        ShowProgress();  // draws 6 cells
        OutputUpTo(31);
        ShowProgress();  // the same 6 cells: nothing drawn
        PressBreakKey();
        OutputUpTo(32);
        ShowProgress();
        std::_Exit(0);
      },
      testing::ExitedWithCode(255), "");
}

// Once erased, the full bar stays erased through later calls.
TEST_F(ProgressTest, ErasedBarStaysErased) {
  bar_.Start(100);
  host::console::GotoXY(kColumn, kRow);
  OutputUpTo(100);
  ShowProgress();
  host::console::Write("done");
  host::console::GotoXY(kColumn, kRow);
  ShowProgress();
  EXPECT_EQ(Bar().substr(0, 5), "done ");
  ExpectCursorHome();
}

// A decode without a bar (zubtool's) never touches the console: the screen
// and the cursor stay as they are for every count, and the reports are
// still counted. A bar after it draws in full at its first report.
TEST_F(ProgressTest, NoProgressDrawsNothing) {
  host::console::GotoXY(kColumn, kRow);
  host::console::Write(std::string(40, '.'));
  host::console::GotoXY(kColumn, kRow);
  gLooks = 0;
  gShown.clear();
  gFirstCall = 0;
  bar_.SetObserver(RecordShown);
  zub::NoProgress quiet;
  for (const std::int32_t expected : {100, 1, 0, -5}) {
    quiet.Start(expected);
    for (int count = 0; count <= 300; ++count) quiet.Report(count);
  }
  EXPECT_EQ(quiet.Calls(), 4 * 301);
  EXPECT_EQ(gLooks, 0U);
  EXPECT_EQ(Bar().substr(0, 40), std::string(40, '.'));
  ExpectCursorHome();

  OutputUpTo(300);
  bar_.Start(-5);
  ShowProgress();  // 300 bytes of an expected -5: no cells
  bar_.Start(1000);
  ShowProgress();  // 300 of 1000: 6 cells
  bar_.SetObserver(nullptr);
  EXPECT_EQ(Bar().substr(0, 8), Cells(6) + "..");
  ExpectCursorHome();
}

// A pending break is left to the console by a decode without a bar: its
// reports do not act on it (the program decides), and a bar notices it at
// its first report.
TEST_F(ProgressDeathTest, NoProgressLeavesTheBreakToTheConsole) {
  EXPECT_EXIT(
      {
        zub::NoProgress quiet;
        quiet.Start(100);
        host::console::GotoXY(kColumn, kRow);
        PressBreakKey();
        for (int count = 0; count < 200; ++count) quiet.Report(count);
        if (host::console::ScreenRow(kRow).find(kCell) != std::string::npos) std::_Exit(3);
        bar_.Start(100);
        OutputUpTo(199);
        ShowProgress();
        std::_Exit(0);
      },
      testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace lzw13test

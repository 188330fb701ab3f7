#include "zub/progress.h"

#include <algorithm>
#include <limits>

namespace lzw13 {

namespace {

constexpr std::uint8_t kCell = 0xB1;   // code page 437 medium shade
constexpr std::uint8_t kBlank = 0x20;
constexpr int kFullBar = 20;           // a bar of this length is erased at once
constexpr int kMaxCells = 255;         // the longest bar ever drawn

constexpr std::int64_t kLowestCount = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kPastHighestCount = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;

std::int32_t ExpectedSize = 0;

// What the last call left on the screen: a call that would draw the same bar
// at the same place changes nothing and sends nothing but the break check.
bool HaveDrawn = false;
int DrawnLength = 0;
int DrawnColumn = 0;
int DrawnRow = 0;

// The first count whose bar has at least `cells` cells (cells 1 to 255, a
// positive expected size): the bar has floor(20 * count / expected) cells,
// up to 255, so it is the smallest count with 20 * count >= cells * expected.
std::int64_t FirstCountWith(int cells) {
  const std::int64_t product = std::int64_t{cells} * ExpectedSize;
  return (product + 19) / 20;
}

// With the bar switched off every count takes the quick return, so the
// decoder's call costs what it costs with a bar in place.
void NoteEveryCount() {
  detail::SameBarFrom = kLowestCount;
  detail::SameBarSpan = static_cast<std::uint64_t>(kPastHighestCount - kLowestCount);
}

// Notes the counts that give a bar of `length` cells, for the quick check.
void NoteSameBarRange(int length) {
  std::int64_t from = kLowestCount;
  std::int64_t to = kPastHighestCount;
  if (ExpectedSize > 0) {
    if (length > 0) from = FirstCountWith(length);
    if (length < kMaxCells) to = FirstCountWith(length + 1);
  }
  detail::SameBarFrom = from;
  detail::SameBarSpan = static_cast<std::uint64_t>(to - from);
}

}  // namespace

int BarLength(std::int32_t count, std::int32_t expected) {
  if (expected <= 0 || count <= 0) return 0;
  const std::int64_t percentage = static_cast<std::int64_t>(count) * 100 / expected;
  return static_cast<int>(std::min<std::int64_t>(percentage / 5, kMaxCells));
}

std::int64_t ShowProgressCalls() { return detail::ProgressCalls; }

void SetBarObserver(BarObserver observer) { detail::Observer = observer; }

void SetProgressShown(bool shown) {
  detail::Shown = shown;
  HaveDrawn = false;  // whatever was drawn before is not known to be there now
  detail::CellsShown = 0;
  if (shown) {
    detail::SameBarSpan = 0;  // the next call draws in full
  } else {
    NoteEveryCount();
  }
}

bool ProgressShown() { return detail::Shown; }

void SetExpectedSize(std::int32_t size) {
  ExpectedSize = size;
  HaveDrawn = false;  // a new decode: nothing of this bar is on the screen yet
  detail::CellsShown = 0;
  if (detail::Shown) {
    detail::SameBarSpan = 0;  // the next call draws in full
  } else {
    NoteEveryCount();
  }
}

void detail::RedrawProgress() {
  // Reached with the bar off only while the console flags attention (a break
  // is pending): that is the console's own business, not the bar's.
  if (!Shown) return;

  const int column = console::WhereX();
  const int row = console::WhereY();
  const int length = BarLength(OutputCount(), ExpectedSize);

  // A bar of no cells draws nothing, and the same bar at the same place
  // looks the same when drawn again: either way the screen stays as it is,
  // but the break key is still noticed at every call.
  const bool same = HaveDrawn && length == DrawnLength && column == DrawnColumn && row == DrawnRow;
  if (length == 0 || same) {
    console::PollBreak();
  } else {
    HaveDrawn = true;
    DrawnLength = length;
    DrawnColumn = column;
    DrawnRow = row;

    // A bar longer than its row stops at the row's last column.
    for (int i = 0; i < length; ++i) console::WriteCharInRow(kCell);
    if (length == kFullBar) {
      // A full bar is wiped at once, leaving the column blank for the status
      // word that follows.
      console::GotoXY(column, row);
      for (int i = 0; i < kFullBar; ++i) console::WriteCharInRow(kBlank);
    }
    console::GotoXY(column, row);
    CellsShown = length == kFullBar ? 0 : length;
  }

  // Until the count leaves this bar's range or something else touches the
  // screen (or a break comes), a call would come to the same result.
  NoteSameBarRange(length);
  console::TakeAttention();
  if (Observer != nullptr) Observer(ProgressCalls, CellsShown);
}

}  // namespace lzw13

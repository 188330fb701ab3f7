#include "unzub/progress_bar.h"

#include <algorithm>
#include <limits>

#include "host/console.h"

namespace unzub {

namespace {

constexpr std::uint8_t kCell = 0xB1;   // code page 437 medium shade
constexpr std::uint8_t kBlank = 0x20;
constexpr int kFullBar = 20;           // a bar of this length is erased at once
constexpr int kMaxCells = 255;         // the longest bar ever drawn

constexpr std::int64_t kLowestCount = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kPastHighestCount = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;

}  // namespace

int BarLength(std::int32_t count, std::int32_t expected) {
  if (expected <= 0 || count <= 0) return 0;
  const std::int64_t percentage = static_cast<std::int64_t>(count) * 100 / expected;
  return static_cast<int>(std::min<std::int64_t>(percentage / 5, kMaxCells));
}

// The screen may change, and the break key come, while a bar stands: the
// console's flag says so.
ProgressBar::ProgressBar() { WatchFlag(&host::console::detail::Attention); }

// The first count whose bar has at least `cells` cells (cells 1 to 255, a
// positive expected size): the bar has floor(20 * count / expected) cells,
// up to 255, so it is the smallest count with 20 * count >= cells * expected.
std::int64_t ProgressBar::FirstCountWith(int cells) const {
  const std::int64_t product = std::int64_t{cells} * expected_;
  return (product + 19) / 20;
}

void ProgressBar::NoteSameBarRange(int length) {
  std::int64_t from = kLowestCount;
  std::int64_t to = kPastHighestCount;
  if (expected_ > 0) {
    if (length > 0) from = FirstCountWith(length);
    if (length < kMaxCells) to = FirstCountWith(length + 1);
  }
  SetWindow(from, static_cast<std::uint64_t>(to - from));
}

void ProgressBar::Start(std::int32_t expected) {
  expected_ = expected;
  haveDrawn_ = false;  // a new decode: nothing of this bar is on the screen yet
  cellsShown_ = 0;
  SetWindow(0, 0);  // the next report draws in full
}

void ProgressBar::Pause() { host::console::PollBreak(); }

void ProgressBar::Update(std::int32_t count) {
  const int column = host::console::WhereX();
  const int row = host::console::WhereY();
  const int length = BarLength(count, expected_);

  // A bar of no cells draws nothing, and the same bar at the same place
  // looks the same when drawn again: either way the screen stays as it is,
  // but the break key is still noticed at every call.
  const bool same = haveDrawn_ && length == drawnLength_ && column == drawnColumn_ && row == drawnRow_;
  if (length == 0 || same) {
    host::console::PollBreak();
  } else {
    haveDrawn_ = true;
    drawnLength_ = length;
    drawnColumn_ = column;
    drawnRow_ = row;

    // A bar longer than its row stops at the row's last column.
    for (int i = 0; i < length; ++i) host::console::WriteCharInRow(kCell);
    if (length == kFullBar) {
      // A full bar is wiped at once, leaving the column blank for the status
      // word that follows.
      host::console::GotoXY(column, row);
      for (int i = 0; i < kFullBar; ++i) host::console::WriteCharInRow(kBlank);
    }
    // The cursor goes back to the bar's first cell on the terminal too,
    // where what follows the bar (its status word) is written.
    host::console::GotoXY(column, row);
    host::console::ShowCursor();
    cellsShown_ = length == kFullBar ? 0 : length;
  }

  // Until the count leaves this bar's range or something else touches the
  // screen (or a break comes), a call would come to the same result.
  NoteSameBarRange(length);
  host::console::TakeAttention();
  if (observer_ != nullptr) observer_(Calls(), cellsShown_);
}

}  // namespace unzub

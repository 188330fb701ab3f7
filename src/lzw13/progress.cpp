#include "lzw13/progress.h"

#include <algorithm>

#include "lzw13/output_sink.h"
#include "platform/console.h"

namespace lzw13 {

namespace {

constexpr std::uint8_t kCell = 0xB1;   // code page 437 medium shade
constexpr std::uint8_t kBlank = 0x20;
constexpr int kFullBar = 20;           // a bar of this length is erased at once
constexpr int kMaxCells = 255;         // the longest bar ever drawn

std::int32_t ExpectedSize = 0;

// What the last call left on the screen: a call that would draw the same bar
// at the same place changes nothing and sends nothing but the break check.
bool HaveDrawn = false;
int DrawnLength = 0;
int DrawnColumn = 0;
int DrawnRow = 0;

std::int64_t Calls = 0;

}  // namespace

int BarLength(std::int32_t count, std::int32_t expected) {
  if (expected <= 0 || count <= 0) return 0;
  const std::int64_t percentage = static_cast<std::int64_t>(count) * 100 / expected;
  return static_cast<int>(std::min<std::int64_t>(percentage / 5, kMaxCells));
}

std::int64_t ShowProgressCalls() { return Calls; }

void SetExpectedSize(std::int32_t size) {
  ExpectedSize = size;
  HaveDrawn = false;  // a new decode: nothing of this bar is on the screen yet
}

void ShowProgress() {
  ++Calls;
  const int column = console::WhereX();
  const int row = console::WhereY();
  const int length = BarLength(OutputCount(), ExpectedSize);

  // A bar of no cells draws nothing, and the same bar at the same place
  // looks the same when drawn again: either way the screen stays as it is,
  // but the break key is still noticed at every call.
  const bool same = HaveDrawn && length == DrawnLength && column == DrawnColumn && row == DrawnRow;
  if (length == 0 || same) {
    console::PollBreak();
    return;
  }
  HaveDrawn = true;
  DrawnLength = length;
  DrawnColumn = column;
  DrawnRow = row;

  for (int i = 0; i < length; ++i) console::WriteChar(kCell);
  if (length == kFullBar) {
    // A full bar is wiped at once, leaving the column blank for the status
    // word that follows.
    console::GotoXY(column, row);
    for (int i = 0; i < kFullBar; ++i) console::WriteChar(kBlank);
  }
  console::GotoXY(column, row);
}

}  // namespace lzw13

// The progress bar: up to 20 cells at the cursor, showing how much of the
// expected size has been output, erased when it reaches 20 cells.
//
// The decoder reports its count before every code. A redraw that would not
// change the screen sends nothing but the break-key check; to keep that down
// to a few comparisons per code, each real redraw works out the range of
// byte counts that give the same bar, and later reports whose count is in
// that range, while the console needs no attention (screen untouched, no
// break pending), do nothing more.
#pragma once

#include <cstdint>

#include "zub/progress.h"

namespace unzub {

// Cells for `count` bytes out of `expected`: (count * 100 div expected) div 5,
// exact for every count and size, none when `expected` is 0 or less, at most
// 255. A bar of 20 cells is erased as soon as it is drawn.
[[nodiscard]] int BarLength(std::int32_t count, std::int32_t expected);

class ProgressBar final : public zub::Progress {
 public:
  ProgressBar();

  // Starts a new bar for `expected` bytes: the next report draws in full.
  void Start(std::int32_t expected) override;
  // Redraws the bar from the cursor and puts the cursor back there. A call that
  // would not change the screen sends nothing but the break-key check.
  void Update(std::int32_t count) override;
  // Between the blocks of a stored copy: the break key and signals are
  // acted on there.
  void Pause() override;

  // ---- Test support -----------------------------------------------------
  // Called at the end of every Update that draws or looks at the screen,
  // with the number of reports so far and the cells the bar leaves on the
  // screen (0 once a full bar is erased). The reports in between found the
  // same bar in place and left the screen as the one before them did.
  using Observer = void (*)(std::int64_t call, int cellsShown);
  void SetObserver(Observer observer) { observer_ = observer; }

 private:
  // Notes the counts that give a bar of `length` cells, for the quick check.
  void NoteSameBarRange(int length);
  [[nodiscard]] std::int64_t FirstCountWith(int cells) const;

  std::int32_t expected_ = 0;
  // What the last call left on the screen: a call that would draw the same
  // bar at the same place changes nothing and sends nothing but the break
  // check.
  bool haveDrawn_ = false;
  int drawnLength_ = 0;
  int drawnColumn_ = 0;
  int drawnRow_ = 0;
  int cellsShown_ = 0;
  Observer observer_ = nullptr;
};

}  // namespace unzub

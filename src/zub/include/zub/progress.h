// The progress bar: up to 20 cells at the cursor, showing how much of the
// expected size has been output, erased when it reaches 20 cells.
//
// The decoder asks for a redraw before every code. A redraw that would not
// change the screen sends nothing but the break-key check; to keep that down
// to a few comparisons per code, each real redraw works out the range of
// byte counts that give the same bar, and later calls whose count is in that
// range, while the console needs no attention (screen untouched, no break
// pending), do nothing more.
#pragma once

#include <cstdint>

#include "zub/output_sink.h"
#include "host/console.h"

namespace lzw13 {

// The size the bar measures against; the decoder sets it per decode. It also
// starts a new bar: the next ShowProgress draws in full.
void SetExpectedSize(std::int32_t size);
// Redraws the bar from the cursor and puts the cursor back there. A call that
// would not change the screen sends nothing but the break-key check.
void ShowProgress();
// Whether ShowProgress draws at all (on by default). A program with no screen
// (one that decodes entries only to test them) switches it off: ShowProgress
// then only counts its calls and never touches the console, not even to look
// for the break key.
void SetProgressShown(bool shown);
[[nodiscard]] bool ProgressShown();

// Cells for `count` bytes out of `expected`: (count * 100 div expected) div 5,
// exact for every count and size, none when `expected` is 0 or less, at most
// 255. A bar of 20 cells is erased as soon as it is drawn.
[[nodiscard]] int BarLength(std::int32_t count, std::int32_t expected);

// ---- Test support -------------------------------------------------------
// How many times ShowProgress has been called since the program started.
[[nodiscard]] std::int64_t ShowProgressCalls();
// Called at the end of every ShowProgress that draws or looks at the screen,
// with the number of ShowProgress calls so far and the cells the bar leaves
// on the screen (0 once a full bar is erased). The calls in between found
// the same bar in place and left the screen as the call before them did.
// nullptr takes the observer away.
using BarObserver = void (*)(std::int64_t call, int cellsShown);
void SetBarObserver(BarObserver observer);

namespace detail {

inline std::int64_t ProgressCalls = 0;
// Counts from SameBarFrom up to SameBarFrom + SameBarSpan - 1 give the bar
// the screen shows (or no bar at all), as long as the console needs no
// attention (nothing else touched the screen, no break is pending).
inline std::int64_t SameBarFrom = 0;
inline std::uint64_t SameBarSpan = 0;
inline int CellsShown = 0;
inline BarObserver Observer = nullptr;
inline bool Shown = true;

// The full redraw, for a count outside the range or a changed screen.
void RedrawProgress();

}  // namespace detail

inline void ShowProgress() {
  ++detail::ProgressCalls;
  const auto offset = static_cast<std::uint64_t>(std::int64_t{OutputCount()} - detail::SameBarFrom);
  // The same bar at the same place, and no break pending (a break makes the
  // console need attention): the screen stays as it is.
  if (offset < detail::SameBarSpan && !console::NeedsAttention()) [[likely]] return;
  detail::RedrawProgress();
}

}  // namespace lzw13

// The progress bar: up to 20 cells at the cursor, showing how much of the
// expected size has been output, erased when it reaches 20 cells.
#pragma once

#include <cstdint>

namespace lzw13 {

// The size the bar measures against; the decoder sets it per decode. It also
// starts a new bar: the next ShowProgress draws in full.
void SetExpectedSize(std::int32_t size);
// Redraws the bar from the cursor and puts the cursor back there. A call that
// would not change the screen sends nothing but the break-key check.
void ShowProgress();

// Cells for `count` bytes out of `expected`: (count * 100 div expected) div 5,
// exact for every count and size, none when `expected` is 0 or less, at most
// 255. A bar of 20 cells is erased as soon as it is drawn.
[[nodiscard]] int BarLength(std::int32_t count, std::int32_t expected);

// How many times ShowProgress has been called since the program started
// (for tests).
[[nodiscard]] std::int64_t ShowProgressCalls();

}  // namespace lzw13

// The progress bar: up to 20 cells at the cursor, showing how much of the
// expected size has been output, erased when it reaches 20 cells.
#pragma once

#include <cstdint>

namespace lzw13 {

// The size the bar measures against; the decoder sets it per decode.
void SetExpectedSize(std::int32_t size);
// Redraws the bar from the cursor and puts the cursor back there.
void ShowProgress();

}  // namespace lzw13

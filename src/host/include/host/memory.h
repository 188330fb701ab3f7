// Memory: blocks from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace host::memory {

// One block of `size` bytes from the heap, or an empty owner when none can
// be had (unzub makes that failure 203, heap overflow). The block goes back
// when the returned owner is dropped.
[[nodiscard]] std::unique_ptr<std::uint8_t[]> GetBlock(std::size_t size);

}  // namespace host::memory

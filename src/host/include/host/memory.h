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

// A hint that the `size` bytes at `block`, a block of the caller's, are about
// to be written through from start to end (a whole entry decoded into
// memory): where the host has large pages for ordinary memory (Linux's
// transparent huge pages) the whole 2 MiB stretches of the block are offered
// them, so that filling it costs a few hundred page faults rather than one
// per 4 KiB. Nothing else changes; a host without them, or a block of less
// than 4 MiB, is left as it is.
void AdviseFillingAtOnce(void* block, std::size_t size);

}  // namespace host::memory

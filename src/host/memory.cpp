// Heap blocks.
#include "host/memory.h"

#include <new>

#include "host/cmdline.h"
#include "host/locations.h"

namespace memory {

std::unique_ptr<std::uint8_t[]> GetBlock(std::size_t size) {
  // The bytes start uninitialised; nothrow makes exhaustion a null pointer to test here, not a
  // std::bad_alloc exception.
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]);
  if (!block) cmdline::RunError(203, host::kAtHeap);
  return block;
}

}  // namespace memory

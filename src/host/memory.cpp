// Heap blocks.
#include "host/memory.h"

#include <new>

namespace host::memory {

std::unique_ptr<std::uint8_t[]> GetBlock(std::size_t size) {
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
}

}  // namespace host::memory

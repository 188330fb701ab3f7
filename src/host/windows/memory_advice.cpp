// Hints about how a block of memory is about to be used: Windows gives no
// large pages to a block already allocated, so there is nothing to do.
#include "host/memory.h"

namespace host::memory {

void AdviseFillingAtOnce(void* block, std::size_t size) {
  static_cast<void>(block);
  static_cast<void>(size);
}

}  // namespace host::memory

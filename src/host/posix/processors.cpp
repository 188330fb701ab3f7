#include "host/processors.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <cerrno>
#include <thread>
#include <vector>

namespace host::processors {

unsigned Usable() {
#if defined(__linux__)
  // The set the process may run on; a mask larger than the default one is
  // asked for when the system has more processors than it holds.
  for (int count = CPU_SETSIZE; count <= 1 << 16; count *= 2) {
    const std::size_t size = CPU_ALLOC_SIZE(count);
    std::vector<unsigned char> bytes(size);
    auto* set = reinterpret_cast<cpu_set_t*>(bytes.data());
    if (::sched_getaffinity(0, size, set) == 0) {
      const int usable = CPU_COUNT_S(size, set);
      if (usable > 0) return static_cast<unsigned>(usable);
      break;
    }
    if (errno != EINVAL) break;
  }
#endif
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace host::processors

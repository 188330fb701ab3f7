#include "host/processors.h"

#include <windows.h>

#include <bitset>
#include <thread>

namespace host::processors {

unsigned Usable() {
  // The processors of the process's affinity (within its processor group).
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    const auto usable = static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    if (usable > 0) return usable;
  }
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace host::processors

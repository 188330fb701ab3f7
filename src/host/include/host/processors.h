// The processors this process may run on: how many threads a program's
// parallel work takes when it is not told.
#pragma once

namespace host::processors {

// The number of processors the process may run on now: those of its
// affinity mask where the host has one (Linux's sched_getaffinity, Windows'
// process affinity), else those the system has; at least 1.
[[nodiscard]] unsigned Usable();

}  // namespace host::processors

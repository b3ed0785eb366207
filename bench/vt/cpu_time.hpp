#pragma once
// Seconds of CPU time of the calling thread. The benchmarks time with it so
// that other work on a shared machine does not count against a run.

#include <ctime>

namespace bench {

inline double cpu_now() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace bench

#pragma once
// The process's resident memory (VmRSS) and its peak (VmHWM) in KiB, 0
// where /proc says nothing.

#include <fstream>
#include <string>

namespace bench {

inline long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return 0;
}

inline long resident_kib() { return status_kib("VmRSS"); }
inline long peak_kib() { return status_kib("VmHWM"); }
// The peak starts again from the current resident memory.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench

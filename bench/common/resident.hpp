#pragma once
// The process's resident memory (VmRSS) in KiB, 0 where /proc says nothing.

#include <fstream>
#include <string>

namespace bench {

inline long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace bench

#pragma once
// One zelta process for a measurement: started with a HOME of its own on a
// given display, its output kept in files, ended (SIGTERM, then SIGKILL)
// when the object goes; and what /proc says about its memory and CPU time.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace bench {

class ZeltaProcess {
 public:
  // zelta with this process's environment less the display, Wayland,
  // configuration and XDG base variables, plus DISPLAY and HOME; standard
  // output and error go to zelta.out and zelta.err in `scratch`.
  ZeltaProcess(const std::filesystem::path& binary, const std::vector<std::string>& args,
               const std::string& display, const std::filesystem::path& home,
               const std::filesystem::path& scratch);

  pid_t pid() const { return process_.pid(); }
  // Taken just before the spawn.
  std::chrono::steady_clock::time_point spawned_at() const { return spawned_at_; }
  bool running() { return process_.running(); }
  std::string err() const;

 private:
  std::filesystem::path err_path_;
  std::chrono::steady_clock::time_point spawned_at_;
  zelta::test::ChildProcess process_;
};

// In KiB, as /proc reports them.
struct Memory {
  long rss = 0;       // VmRSS
  long rss_anon = 0;  // RssAnon: heap, stacks, anonymous maps
  long rss_file = 0;  // RssFile: mapped libraries and files
  std::optional<long> pss;  // from smaps_rollup, when readable
};
std::optional<Memory> memory_of(pid_t pid);

// User plus system CPU time of every thread of the process, in seconds.
std::optional<double> cpu_seconds(pid_t pid);
// Time on the CPU of every live thread, from the scheduler's own count in
// nanoseconds (/proc/PID/task/*/schedstat) rather than clock ticks, for
// spans short enough that ticks of 10 ms are too coarse; threads that ended
// are not in it.
std::optional<double> on_cpu_seconds(pid_t pid);
// The same per thread name (threads of one name summed); threads that ended
// are not in it.
std::map<std::string, double> cpu_seconds_by_thread(pid_t pid);
// on_cpu_seconds per thread name.
std::map<std::string, double> on_cpu_seconds_by_thread(pid_t pid);

}  // namespace bench

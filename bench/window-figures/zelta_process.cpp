#include "zelta_process.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// The value in KiB of a "Name:   1234 kB" line, if `line` is that field.
std::optional<long> field_kb(const std::string& line, std::string_view name) {
  if (line.size() <= name.size() || line.compare(0, name.size(), name) != 0 || line[name.size()] != ':')
    return std::nullopt;
  return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
}

}  // namespace

namespace {

zelta::test::SpawnOptions zelta_options(const std::filesystem::path& binary, const std::vector<std::string>& args,
                                        const std::string& display, const std::filesystem::path& home,
                                        const std::filesystem::path& scratch) {
  zelta::test::SpawnOptions o;
  o.argv = {binary.string()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.set = {{"DISPLAY", display}, {"HOME", home.string()}};
  // The rest of the desktop's session would leak its own configuration,
  // cache and runtime directories into the measured program.
  o.unset = {"WAYLAND_DISPLAY", "ZELTA_CONFIG", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
             "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};
  o.out = scratch / "zelta.out";
  o.err = scratch / "zelta.err";
  return o;
}

}  // namespace

ZeltaProcess::ZeltaProcess(const std::filesystem::path& binary, const std::vector<std::string>& args,
                           const std::string& display, const std::filesystem::path& home,
                           const std::filesystem::path& scratch)
    : err_path_(scratch / "zelta.err"),
      spawned_at_(Clock::now()),
      process_(zelta_options(binary, args, display, home, scratch)) {}

std::string ZeltaProcess::err() const {
  std::ifstream in(err_path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<Memory> memory_of(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  std::ifstream status(dir + "/status");
  if (!status) return std::nullopt;
  Memory m;
  bool seen = false;
  for (std::string line; std::getline(status, line);) {
    if (auto v = field_kb(line, "VmRSS")) m.rss = *v, seen = true;
    if (auto v = field_kb(line, "RssAnon")) m.rss_anon = *v;
    if (auto v = field_kb(line, "RssFile")) m.rss_file = *v;
  }
  if (!seen) return std::nullopt;
  std::ifstream rollup(dir + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (auto v = field_kb(line, "Pss")) m.pss = *v;
  return m;
}

namespace {

struct ThreadTimes {
  std::string name;
  double seconds = 0;
};

// The command name and user plus system time of a /proc stat file.
std::optional<ThreadTimes> read_stat(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  // The command name may hold spaces and parentheses: the fields start after
  // the last ')'. utime and stime are fields 14 and 15, the 12th and 13th
  // after the state.
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;
  unsigned long long utime = 0, stime = 0;
  if (!(fields >> utime >> stime)) return std::nullopt;
  return ThreadTimes{text.substr(open + 1, close - open - 1),
                     static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK))};
}

}  // namespace

std::optional<double> cpu_seconds(pid_t pid) {
  const auto times = read_stat("/proc/" + std::to_string(pid) + "/stat");
  if (!times) return std::nullopt;
  return times->seconds;
}

std::optional<double> on_cpu_seconds(pid_t pid) {
  std::error_code ec;
  double ns = 0;
  bool seen = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    double on_cpu = 0;
    if (in >> on_cpu) {
      ns += on_cpu;
      seen = true;
    }
  }
  if (!seen) return std::nullopt;
  return ns / 1e9;
}

namespace {

// The main thread is the UI thread. Threads that never named themselves
// carry the process's name, "zelta": the Vulkan driver's queue thread is
// one, and it runs the driver's vertex work for every frame, so it must
// not be counted as the UI thread.
std::string thread_name(pid_t pid, const std::filesystem::path& task, std::string name) {
  return task.filename() == std::to_string(pid) ? "UI thread" : name;
}

}  // namespace

std::map<std::string, double> on_cpu_seconds_by_thread(pid_t pid) {
  std::map<std::string, double> by_name;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream comm(task.path() / "comm"), stat(task.path() / "schedstat");
    std::string name;
    double ns = 0;
    if (std::getline(comm, name) && stat >> ns) by_name[thread_name(pid, task.path(), name)] += ns / 1e9;
  }
  return by_name;
}

std::map<std::string, double> cpu_seconds_by_thread(pid_t pid) {
  std::map<std::string, double> by_name;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    if (const auto times = read_stat(task.path() / "stat"))
      by_name[thread_name(pid, task.path(), times->name)] += times->seconds;
  return by_name;
}

}  // namespace bench

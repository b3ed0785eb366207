/*
 * Holds the steps the figures share: order statistics, a temporary directory tree, and waits that
 * end in a result or in fail(). The waits poll against a steady-clock deadline and ask between
 * tries whether zelta still runs, so an early exit is reported with its stderr instead of as a
 * timeout. A gate must exist, through make_gate, before the pane's script reads from it and
 * open_gate tries it.
 */
#include "support.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

namespace bench {

namespace fs = std::filesystem;

void fail(const std::string& why) {
  std::fprintf(stderr, "window-figures: %s\n", why.c_str());
  std::exit(1);
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string quoted(const fs::path& path) {
  std::string text(1, '\'');
  text += path.string();
  text += '\'';
  return text;
}

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Sorts its own copy, so the caller's order stays. For {10, 20, 40} and q = 0.75 the position is
// 1.5, halfway between 20 and 40, which gives 30. At q = 1 the upper index is held to the last
// element.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const double at = std::clamp(q, 0.0, 1.0) * static_cast<double>(v.size() - 1);
  const std::size_t below = static_cast<std::size_t>(at);
  const std::size_t above = std::min(below + 1, v.size() - 1);
  return v[below] + (v[above] - v[below]) * (at - static_cast<double>(below));
}

double median(std::vector<double> v) { return quantile(std::move(v), 0.5); }

double minimum(const std::vector<double>& v) {
  return v.empty() ? NAN : *std::min_element(v.begin(), v.end());
}

TempRoot::TempRoot() {
  std::string pattern = (fs::temp_directory_path() / "zelta-window-figures-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string and holds
  // the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary directory");
  path_ = pattern;
}

TempRoot::~TempRoot() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, which in a destructor would
  // end the program.
  fs::remove_all(path_, ignored);
}

fs::path TempRoot::fresh(const std::string& name) {
  // One counter serves all names, so a home and then a scratch directory become home-1 and
  // scratch-2.
  const fs::path dir = path_ / (name + "-" + std::to_string(++count_));
  fs::create_directories(dir);
  return dir;
}

fs::path fresh_home(TempRoot& temp) {
  const fs::path home = temp.fresh("home");
  fs::create_directories(home / ".config/zelta");
  std::ofstream(home / ".config/zelta/config.toml") << "[tree]\nopen_on_startup = false\n";
  return home;
}

void make_gate(const fs::path& gate) {
  if (::mkfifo(gate.c_str(), 0600) != 0) fail("mkfifo " + gate.string() + ": " + std::strerror(errno));
}

bool try_open_gate(const fs::path& gate) {
  const int fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // The newline completes the shell's read; without it the script would take end of file for a
  // failed read.
  const bool ok = ::write(fd, "go\n", 3) == 3;
  ::close(fd);
  return ok;
}

void open_gate(const fs::path& gate, ZeltaProcess& zelta) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!try_open_gate(gate)) {
    if (!zelta.running()) fail("zelta ended before the gate opened: " + zelta.err());
    if (Clock::now() > deadline) fail("the pane's script never waited on its gate");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void wait_for_file(const fs::path& file, ZeltaProcess& zelta) {
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  while (!fs::exists(file)) {
    if (!zelta.running()) fail("zelta ended: " + zelta.err());
    if (Clock::now() > deadline) fail("the pane's script did not write " + file.filename().string() +
                                      " in ten minutes");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::pair<int, int> grid_size(const fs::path& file) {
  std::istringstream in(slurp(file));
  int rows = 0, cols = 0;
  in >> rows >> cols;
  return {rows, cols};
}

Memory settled_memory(ZeltaProcess& zelta) {
  std::vector<long> rss;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    const std::optional<Memory> m = memory_of(zelta.pid());
    if (!m || !zelta.running()) fail("zelta ended: " + zelta.err());
    rss.push_back(m->rss);
    // Only the last ten samples count, so the earliest return comes after about 0.9 s. A spread of
    // 256 KiB still passes, 257 does not. Past the deadline the newest sample is returned even if
    // memory still moves.
    if (rss.size() >= 10) {
      const auto [lo, hi] = std::minmax_element(rss.end() - 10, rss.end());
      if (*hi - *lo <= 256 || Clock::now() > deadline) return *m;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace bench

// CPU at rest: zelta with a shell-less pane that printed one line and then
// waits, its cursor blinking, measured over ten seconds of nothing else;
// zelta's own CPU and the X server's share (the frames it is sent to show).
// The span starts after the first update check (a curl started about 15 s
// after start, then every few hours), which is no part of being at rest.
// Measured twice: with the pane outside any repository, and inside a small
// git repository, where the status bar's summary poll (every 3 s) and the
// tree's status poll (every 10 s) start git.

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <tuple>

#include "figures.hpp"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr auto idle_span = std::chrono::seconds(10);
// The first update check runs this long after start; a little more, so
// that its curl has ended.
constexpr auto after_update_check = std::chrono::seconds(18);

struct IdleRun {
  double zelta_cpu = 0, server_cpu = 0;
  int rows = 0, cols = 0;
  std::map<std::string, double> by_thread;
};

// A repository of one commit, for the polls to find.
fs::path small_repository(Setup& s) {
  const fs::path repo = s.temp.fresh("repo");
  std::ofstream(repo / "README") << "at rest\n";
  const std::string git = "git -C " + quoted(repo) + " ";
  const std::string script = git + "init -q && " + git + "add README && " + git +
                             "-c user.name=bench -c user.email=bench@localhost commit -qm start";
  if (std::system(script.c_str()) != 0) fail("cannot make a git repository for the idle figure");
  return repo;
}

IdleRun measure(Setup& s, const fs::path& directory) {
  const fs::path home = fresh_home(s.temp);
  const fs::path scratch = s.temp.fresh("scratch");
  // About 200 x 50 cells at the default font.
  fs::create_directories(home / ".cache/zelta");
  std::ofstream(home / ".cache/zelta/window.txt") << "0 0 1720 1000\n";
  const fs::path size = scratch / "size";
  ZeltaProcess zelta(s.zelta, {directory.string(), "-e", "/bin/sh", "-c", "printf READY; sleep 1; stty size > " + quoted(size) + "; exec cat"},
                     s.display, home, scratch);
  if (zelta.pid() <= 0) fail("cannot start " + s.zelta.string());
  wait_for_text(s.x, zelta, s.colours);
  wait_for_file(size, zelta);
  settled_memory(zelta);
  std::this_thread::sleep_until(zelta.spawned_at() + after_update_check);
  IdleRun run;
  // Scheduler time, not clock ticks: a few hundredths of a second in ticks
  // of one hundredth would be mostly rounding.
  const double zelta_before = on_cpu_seconds(zelta.pid()).value_or(0);
  const double server_before = on_cpu_seconds(s.server_pid).value_or(0);
  const auto threads_before = on_cpu_seconds_by_thread(zelta.pid());
  std::this_thread::sleep_for(idle_span);
  run.by_thread = on_cpu_seconds_by_thread(zelta.pid());
  for (auto& [name, seconds] : run.by_thread)
    if (auto it = threads_before.find(name); it != threads_before.end()) seconds -= it->second;
  run.zelta_cpu = on_cpu_seconds(zelta.pid()).value_or(0) - zelta_before;
  run.server_cpu = on_cpu_seconds(s.server_pid).value_or(0) - server_before;
  if (!zelta.running()) fail("zelta ended while idle: " + zelta.err());
  std::tie(run.rows, run.cols) = grid_size(size);
  return run;
}

void idle_in(Setup& s, int runs, const fs::path& directory, const char* where) {
  std::vector<double> own, server, both;
  IdleRun first;
  for (int i = 0; i < runs; ++i) {
    const IdleRun r = measure(s, directory);
    if (i == 0) first = r;
    own.push_back(r.zelta_cpu);
    server.push_back(r.server_cpu);
    both.push_back(r.zelta_cpu + r.server_cpu);
  }
  std::printf("\n4. CPU over %lld s at rest, cursor blinking, %s (median of %d; grid %d rows x %d columns)\n",
              static_cast<long long>(idle_span.count()), where, runs, first.rows, first.cols);
  std::printf("   %-26s %10.3f s   runs:", "zelta", median(own));
  for (double t : own) std::printf(" %.3f", t);
  std::printf("\n   %-26s %10.3f s   runs:", "X server", median(server));
  for (double t : server) std::printf(" %.3f", t);
  std::printf("\n   %-26s %10.3f s   runs:", "both", median(both));
  for (double t : both) std::printf(" %.3f", t);
  std::printf("\n   by thread, first run (threads that ended are not counted; \"zelta\": unnamed threads):");
  for (const auto& [name, seconds] : first.by_thread) std::printf(" %s %.3f", name.c_str(), seconds);
  std::printf("\n");
}

}  // namespace

void idle_figure(Setup& s, int runs) {
  idle_in(s, runs, s.temp.fresh("outside"), "outside a repository");
  idle_in(s, runs, small_repository(s), "in a git repository");
}

}  // namespace bench

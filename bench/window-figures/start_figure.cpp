// Start to first frame. The window shows the back end's dark grey from the
// moment it is mapped until the renderer's first frame; the pane's program
// prints "READY" at once, so the text shows in the first frame that has the
// pty's first output. The program first writes the wall clock's time to a
// file: the child's start, a date(1) run after the shell's own.

#include <cstdio>
#include <thread>
#include <vector>

#include "figures.hpp"

namespace bench {
namespace {

namespace fs = std::filesystem;

StartTimes one_start(Setup& s, const fs::path& home) {
  const fs::path scratch = s.temp.fresh("scratch");
  const fs::path started = scratch / "started";
  // The server may not yet have destroyed the last start's window, which
  // would pass for this one's.
  const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (s.x.find_window("zelta") && std::chrono::steady_clock::now() < gone_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto wall_before = std::chrono::system_clock::now();
  ZeltaProcess zelta(s.zelta, {"-e", "/bin/sh", "-c", "date +%s%N > " + quoted(started) + "; printf READY; exec cat"},
                     s.display, home, scratch);
  if (zelta.pid() <= 0) fail("cannot start " + s.zelta.string());
  // The spawn's time on the wall clock, which the child's date(1) reads.
  const auto wall_spawn = wall_before + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                            zelta.spawned_at() - std::chrono::steady_clock::now()) +
                          (std::chrono::system_clock::now() - wall_before);
  StartTimes t;
  wait_for_text(s.x, zelta, s.colours, &t);
  const double child_ns = std::strtod(slurp(started).c_str(), nullptr);
  const double spawn_ns =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(wall_spawn.time_since_epoch()).count());
  t.child_ms = (child_ns - spawn_ns) / 1e6;
  return t;
}

std::vector<double> column(const std::vector<StartTimes>& runs, double StartTimes::*field) {
  std::vector<double> v;
  for (const auto& t : runs) v.push_back(t.*field);
  return v;
}

}  // namespace

void start_figure(Setup& s, int starts) {
  const fs::path home = fresh_home(s.temp);
  const StartTimes first = one_start(s, home);
  std::vector<StartTimes> warm;
  for (int i = 0; i < starts; ++i) warm.push_back(one_start(s, home));

  std::vector<double> polls = column(warm, &StartTimes::poll_ms);
  polls.push_back(first.poll_ms);
  std::printf("\n1. start to first frame (ms from spawn; default window; polled every %.1f ms on average)\n",
              median(polls));
  std::printf("   %-26s %12s %12s %12s %12s\n", "", "window shown", "child start", "first frame", "text shown");
  std::printf("   %-26s %12.0f %12.0f %12.0f %12.0f\n", "first start (fresh HOME)", first.window_ms, first.child_ms,
              first.frame_ms, first.text_ms);
  char label[64];
  std::snprintf(label, sizeof label, "warm starts: median of %zu", warm.size());
  std::printf("   %-26s %12.0f %12.0f %12.0f %12.0f\n", label, median(column(warm, &StartTimes::window_ms)),
              median(column(warm, &StartTimes::child_ms)), median(column(warm, &StartTimes::frame_ms)),
              median(column(warm, &StartTimes::text_ms)));
  std::printf("   %-26s %12.0f %12.0f %12.0f %12.0f\n", "warm starts: min",
              minimum(column(warm, &StartTimes::window_ms)), minimum(column(warm, &StartTimes::child_ms)),
              minimum(column(warm, &StartTimes::frame_ms)), minimum(column(warm, &StartTimes::text_ms)));
}

}  // namespace bench

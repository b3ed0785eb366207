// Start to first frame. The window shows the back end's dark grey from the
// moment it is mapped until the renderer's first frame; the pane's program
// prints "READY" at once, so the text shows in the first frame that has the
// pty's first output.

#include <cstdio>
#include <vector>

#include "figures.hpp"

namespace bench {
namespace {

namespace fs = std::filesystem;

StartTimes one_start(Setup& s, const fs::path& home) {
  ZeltaProcess zelta(s.zelta, {"-e", "/bin/sh", "-c", "printf READY; exec cat"}, s.display, home,
                     s.temp.fresh("scratch"));
  if (zelta.pid() <= 0) fail("cannot start " + s.zelta.string());
  StartTimes t;
  wait_for_text(s.x, zelta, s.colours, &t);
  return t;
}

std::vector<double> column(const std::vector<StartTimes>& runs, double StartTimes::*field) {
  std::vector<double> v;
  for (const auto& t : runs) v.push_back(t.*field);
  return v;
}

}  // namespace

void start_figure(Setup& s, int starts) {
  const fs::path home = s.temp.fresh("home");
  const StartTimes first = one_start(s, home);
  if (!fs::is_regular_file(home / ".config/zelta/config.toml"))
    std::fprintf(stderr, "window-figures: note: the first start wrote no config.toml\n");
  std::vector<StartTimes> warm;
  for (int i = 0; i < starts; ++i) warm.push_back(one_start(s, home));

  std::vector<double> polls = column(warm, &StartTimes::poll_ms);
  polls.push_back(first.poll_ms);
  std::printf("\n1. start to first frame (ms from spawn; default window; polled every %.1f ms on average)\n",
              median(polls));
  std::printf("   %-26s %12s %12s %12s\n", "", "window shown", "first frame", "text shown");
  std::printf("   %-26s %12.0f %12.0f %12.0f\n", "first start (fresh HOME)", first.window_ms, first.frame_ms,
              first.text_ms);
  char label[64];
  std::snprintf(label, sizeof label, "warm starts: median of %zu", warm.size());
  std::printf("   %-26s %12.0f %12.0f %12.0f\n", label, median(column(warm, &StartTimes::window_ms)),
              median(column(warm, &StartTimes::frame_ms)), median(column(warm, &StartTimes::text_ms)));
  std::printf("   %-26s %12.0f %12.0f %12.0f\n", "warm starts: min", minimum(column(warm, &StartTimes::window_ms)),
              minimum(column(warm, &StartTimes::frame_ms)), minimum(column(warm, &StartTimes::text_ms)));
}

}  // namespace bench

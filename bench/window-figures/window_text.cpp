#include "window_text.hpp"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

#include "config/schema/config.hpp"
#include "config/theme/theme.hpp"
#include "support.hpp"

namespace bench {
namespace {

Rgb rgb_of(const ui::Hsla& colour) {
  const ui::Rgba c = ui::to_rgba(colour);
  auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255.0f)); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int{a[i]} - int{b[i]}) > tolerance) return false;
  return true;
}

// The rectangle read on each poll: the pane's top left corner, padding and
// the first cells of row 0. The default padding is 12 px across and 8 px down,
// a cell about 8.4 px wide and a row about 17 px high at the default size.
constexpr int probe_width = 64, probe_height = 32;

// The first frame paints the padding in the theme's background; before it,
// the window shows the back end's plain dark grey, a different colour.
bool frame_shown(const Pixels& p, const Colours& colours) {
  return near(p.at(2, 2), colours.background, 2) && near(p.at(6, 30), colours.background, 2);
}

// "READY" in row 0: foreground-coloured pixels in columns 1 to 4. Column 0
// is left out because the cursor stands there before the text comes.
bool ready_shown(const Pixels& p, const Colours& colours) {
  int count = 0;
  for (int y = 8; y < 28; ++y)
    for (int x = 21; x < 54; ++x)
      if (near(p.at(x, y), colours.foreground, 48)) ++count;
  return count >= 10;
}

}  // namespace

Colours theme_colours() {
  const config::Theme theme = config::select_preset_name(config::Config{}.colors, true);
  return {rgb_of(theme.background), rgb_of(theme.foreground)};
}

xcb_window_t wait_for_text(XProbe& x, ZeltaProcess& zelta, const Colours& colours, StartTimes* times) {
  std::optional<xcb_window_t> window;
  const auto deadline = zelta.spawned_at() + std::chrono::minutes(2);
  int polls = 0;
  StartTimes t;
  for (;;) {
    const auto now = Clock::now();
    ++polls;
    if (!window) {
      window = x.find_window("zelta");
      if (window) t.window_ms = ms_between(zelta.spawned_at(), now);
    }
    if (window) {
      if (auto p = x.grab(*window, pane_origin_x, pane_origin_y, probe_width, probe_height)) {
        if (std::isnan(t.frame_ms) && frame_shown(*p, colours)) t.frame_ms = ms_between(zelta.spawned_at(), now);
        if (ready_shown(*p, colours)) {
          t.text_ms = ms_between(zelta.spawned_at(), now);
          // The text came with the first frame.
          if (std::isnan(t.frame_ms)) t.frame_ms = t.text_ms;
          break;
        }
      }
    }
    if (!zelta.running()) fail("zelta ended while starting: " + zelta.err());
    if (now > deadline) fail("no text in zelta's window after two minutes: " + zelta.err());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.poll_ms = t.text_ms / polls;
  if (times != nullptr) *times = t;
  return *window;
}

}  // namespace bench

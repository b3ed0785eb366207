#pragma once
// What zelta's window shows while it starts, read straight from the X
// server: the window itself, the first presented frame and the pane's first
// text, for a pane whose program prints "READY" at the top left.

#include <xcb/xcb.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "x_display.hpp"
#include "zelta_process.hpp"

namespace bench {

using Rgb = std::array<std::uint8_t, 3>;

struct Colours {
  Rgb background, foreground;
};
// The default theme's colours in a dark appearance (Xvfb has no desktop
// settings that say otherwise).
Colours theme_colours();

struct StartTimes {
  // Milliseconds from the spawn; NaN until seen.
  double window_ms = NAN, frame_ms = NAN, text_ms = NAN;
  double child_ms = NAN;  // the pane's program started (filled in by the caller)
  double poll_ms = 0;  // mean time between two polls
};

// Polls the server about every millisecond from zelta's spawn until its
// pane's "READY" shows; fails when zelta ends first or after two minutes.
// Returns the window.
xcb_window_t wait_for_text(XProbe& x, ZeltaProcess& zelta, const Colours& colours,
                           StartTimes* times = nullptr);

}  // namespace bench

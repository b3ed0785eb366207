#pragma once
// Pointer policy that needs no server: how presses add up to double and
// triple clicks, and which X button is what.

#include <cstdint>
#include <optional>

#include "ui/geometry.hpp"
#include "ui/input.hpp"

namespace ui::x11 {

// Presses of one button within this time and distance of the previous
// press count as one more click, as desktops set them by default.
inline constexpr std::uint32_t double_click_ms = 400;
inline constexpr float double_click_distance = 4;

class ClickCounter {
 public:
  // The click count of a press (1 for a single click); time from the
  // server, in milliseconds; interval_ms from the desktop settings.
  int press(std::uint8_t button, Point position, std::uint32_t time_ms,
            std::uint32_t interval_ms = double_click_ms);
  // A press elsewhere, or the pointer left: the next press starts at 1.
  void reset() { count_ = 0; }

 private:
  std::uint8_t button_ = 0;
  Point position_;
  std::uint32_t time_ms_ = 0;
  int count_ = 0;
};

// Wheel buttons 4 to 7 as line deltas (x, y), positive y scrolling up and
// positive x scrolling left, like the smooth-scroll valuators; none for
// other buttons.
std::optional<Point> wheel_lines(std::uint8_t button);

// Core buttons 1, 2, 3, 8 and 9; none for the wheel and others.
std::optional<MouseButton> mouse_button(std::uint8_t button);

// The button held during a motion, from the event's state mask: left first,
// then right, then middle.
std::optional<MouseButton> held_button(std::uint16_t state);

}  // namespace ui::x11

/*
 * Turns core X button numbers, state masks and press times into click counts, wheel deltas and
 * toolkit buttons; only the click counter keeps state between calls.
 */
#include "ui/platform/x11/pointer.hpp"

#include <cmath>

namespace ui::x11 {

int ClickCounter::press(std::uint8_t button, Point position, std::uint32_t time_ms,
                        std::uint32_t interval_ms) {
  // Unsigned subtraction survives the server clock wrapping after 49 days.
  const bool again = count_ > 0 && button == button_ && time_ms - time_ms_ <= interval_ms &&
                     std::fabs(position.x - position_.x) <= double_click_distance &&
                     std::fabs(position.y - position_.y) <= double_click_distance;
  // Each press is measured against the one just before it, not the first of the run: presses at 0,
  // 300 and 600 ms with a 400 ms interval count 1, 2, 3. A press that fails a test becomes the new
  // reference.
  count_ = again ? count_ + 1 : 1;
  button_ = button;
  position_ = position;
  time_ms_ = time_ms;
  return count_;
}

std::optional<Point> wheel_lines(std::uint8_t button) {
  switch (button) {
    case 4: return Point{0, 1};
    case 5: return Point{0, -1};
    case 6: return Point{1, 0};
    case 7: return Point{-1, 0};
    default: return std::nullopt;
  }
}

std::optional<MouseButton> mouse_button(std::uint8_t button) {
  switch (button) {
    case 1: return MouseButton::Left;
    case 2: return MouseButton::Middle;
    case 3: return MouseButton::Right;
    case 8: return MouseButton::Back;
    case 9: return MouseButton::Forward;
    default: return std::nullopt;
  }
}

std::optional<MouseButton> held_button(std::uint16_t state) {
  // Button1Mask to Button3Mask of the core protocol.
  if (state & 0x100) return MouseButton::Left;
  // Tested before the middle button's lower bit, so a state of 0x600 gives Right.
  if (state & 0x400) return MouseButton::Right;
  if (state & 0x200) return MouseButton::Middle;
  return std::nullopt;
}

}  // namespace ui::x11

#include "ui/platform/x11/pointer.hpp"

#include <cmath>

namespace ui::x11 {

int ClickCounter::press(std::uint8_t button, Point position, std::uint32_t time_ms,
                        std::uint32_t interval_ms) {
  // Unsigned subtraction survives the server clock wrapping after 49 days.
  const bool again = count_ > 0 && button == button_ && time_ms - time_ms_ <= interval_ms &&
                     std::fabs(position.x - position_.x) <= double_click_distance &&
                     std::fabs(position.y - position_.y) <= double_click_distance;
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

}  // namespace ui::x11

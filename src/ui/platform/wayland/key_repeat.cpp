/*
 * Tracks one repeating key and when its next repeat falls due, with the times passed in by the
 * caller. press() sets the first due time; take_due() counts the steps passed and moves that time
 * on.
 */
#include "ui/platform/wayland/key_repeat.hpp"

#include <algorithm>

namespace ui::wl {

void KeyRepeat::set_info(std::int32_t rate_per_s, std::int32_t delay_ms) {
  enabled_ = rate_per_s > 0;
  if (!enabled_) key_.reset();
  if (enabled_) interval_ = std::chrono::nanoseconds(1'000'000'000 / std::min(rate_per_s, max_rate_per_s));
  delay_ = std::chrono::milliseconds(std::clamp(delay_ms, 0, max_delay_ms));
}

void KeyRepeat::press(std::uint32_t keycode, Clock::time_point now) {
  if (!enabled_) return;
  key_ = keycode;
  next_ = now + delay_;
}

void KeyRepeat::release(std::uint32_t keycode) {
  if (key_ == keycode) key_.reset();
}

std::optional<KeyRepeat::Clock::time_point> KeyRepeat::next() const {
  if (!key_) return std::nullopt;
  return next_;
}

int KeyRepeat::take_due(Clock::time_point now) {
  if (!key_ || now < next_) return 0;
  // At 25 per second the interval is 40 ms: 100 ms late gives 2 + 1 = 3, and next_ moves 120 ms.
  const auto behind = (now - next_) / interval_ + 1;
  const int count = static_cast<int>(std::min<decltype(behind)>(behind, max_burst));
  // Repeats the loop was too late for are dropped, not made up later.
  next_ += interval_ * behind;
  return count;
}

}  // namespace ui::wl

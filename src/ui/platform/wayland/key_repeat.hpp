#pragma once
// Key repeat on the client side, as Wayland asks: the compositor says the
// rate and the delay, and the client makes the repeats of the last key
// pressed until it is released or the window loses the keyboard. Pure
// timing, no compositor: the platform arms a timer at next() and asks
// due() when it fires.

#include <chrono>
#include <cstdint>
#include <optional>

namespace ui::wl {

class KeyRepeat {
 public:
  using Clock = std::chrono::steady_clock;
  // The compositor's figures are outside input: a rate above this is taken
  // as this, and one timer turn makes at most max_burst repeats, so a
  // stalled loop does not flood the window when it wakes.
  static constexpr std::int32_t max_rate_per_s = 1000;
  static constexpr std::int32_t max_delay_ms = 10'000;
  static constexpr int max_burst = 8;

  // rate 0 (or below): keys do not repeat. Until the compositor says, the
  // usual desktop defaults apply.
  void set_info(std::int32_t rate_per_s, std::int32_t delay_ms);
  // A repeating key went down: it repeats after the delay. Any other key
  // repeating before stops.
  void press(std::uint32_t keycode, Clock::time_point now);
  // Stops when `keycode` is the repeating key.
  void release(std::uint32_t keycode);
  void stop() { key_.reset(); }

  std::optional<std::uint32_t> key() const { return key_; }
  // When the next repeat is due; none while nothing repeats.
  std::optional<Clock::time_point> next() const;
  // How many repeats are due by `now` (at most max_burst); moves past them.
  int take_due(Clock::time_point now);

 private:
  std::chrono::nanoseconds interval_{std::chrono::nanoseconds(1'000'000'000 / 25)};
  std::chrono::milliseconds delay_{600};
  bool enabled_ = true;
  std::optional<std::uint32_t> key_;
  Clock::time_point next_{};
};

}  // namespace ui::wl

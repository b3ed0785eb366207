#pragma once
// The one monotonic clock the UI reads. Timers, key-sequence timeouts and
// views all ask it, so a test can swap in a FakeClock and move time itself.

#include <chrono>

namespace ui {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // True when now() follows CLOCK_MONOTONIC, so the run loop may sleep on a
  // timerfd until the next deadline; a fake clock only moves when told to.
  virtual bool is_real() const = 0;
};

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  bool is_real() const override { return true; }
};

// Starts at an arbitrary fixed instant; moves only through advance().
class FakeClock final : public Clock {
 public:
  Instant now() const override { return now_; }
  bool is_real() const override { return false; }
  void advance(Duration d) { now_ += d; }

 private:
  Instant now_ = Instant{} + std::chrono::hours(1000);
};

}  // namespace ui

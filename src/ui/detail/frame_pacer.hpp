#pragma once
// When a window's next frame may be drawn, apart from the window so that
// the rules can be checked with made-up times: one frame drawn at a time, at
// most one per min_frame_interval, and a costly frame spacing out the ones
// after it.

#include <algorithm>
#include <chrono>

#include "ui/clock.hpp"

namespace ui::detail {

class FramePacer {
 public:
  // About a display's refresh rate: more frames than this nobody sees, and
  // while output floods in each one costs CPU the reader could use.
  static constexpr Duration min_frame_interval = std::chrono::microseconds(16'667);
  // Frames take at most about this share of the time: where one frame costs
  // much (a whole software-rendered window), the next waits longer, leaving
  // the CPU to the program and the reader.
  static constexpr int cost_share = 4;
  // The same while a view says its content streams (a flood of terminal
  // output, changing faster than anyone reads it). The share is larger
  // because a device that draws on the CPU does so with several threads: a
  // frame's wall time understates its CPU time several times over, and
  // during a flood that CPU is what the reader and the writing program are
  // short of.
  static constexpr int streaming_cost_share = 12;

  // The earliest the next frame may be drawn.
  Instant due() const { return streaming_ ? std::max(next_, streaming_next_) : next_; }

  // The last frame was found still being drawn.
  void seen_busy() { seen_busy_ = true; }
  // The renderer was found idle at `now`: a frame seen busy before took
  // until about now, and its cost spaces out the next.
  void found_idle(Instant now) {
    if (!seen_busy_) return;
    seen_busy_ = false;
    space_after(now - submitted_);
  }
  // A frame is drawn from `now`; `warm`: not the renderer's first, which
  // pays once for what later frames reuse (shaders, the atlas uploaded
  // whole) and so does not space the next.
  void submitted(Instant now, bool warm) {
    next_ = now + min_frame_interval;
    streaming_next_ = next_;
    submitted_ = now;
    warm_ = warm;
  }
  // The draw call returned at `end`. A renderer that finishes its frame
  // before returning (one drawing on the CPU without a swapchain) is never
  // seen busy: its cost is the call's own time.
  void drawn(Instant end) { space_after(end - submitted_); }

  // Whether the content streams, as the views that show it last said.
  void set_streaming(bool streaming) { streaming_ = streaming; }

 private:
  void space_after(Duration cost) {
    if (!warm_) return;
    next_ = std::max(next_, submitted_ + cost * cost_share);
    streaming_next_ = std::max(streaming_next_, submitted_ + cost * streaming_cost_share);
  }

  Instant next_{};
  Instant streaming_next_{};
  Instant submitted_{};
  bool seen_busy_ = false;
  bool warm_ = false;
  bool streaming_ = false;
};

}  // namespace ui::detail

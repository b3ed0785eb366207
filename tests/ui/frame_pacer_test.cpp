#include "ui/detail/frame_pacer.hpp"

#include <gtest/gtest.h>

namespace ui::detail {
namespace {

using namespace std::chrono_literals;

constexpr Instant t0{std::chrono::seconds(100)};

TEST(FramePacer, CheapFramesComeAtTheDisplaysRateAndTheFirstCostsNothing) {
  FramePacer p;
  EXPECT_LE(p.due(), t0);
  // The renderer's first frame is slow (shaders, the whole atlas) and does
  // not space the next.
  p.submitted(t0, false);
  p.drawn(t0 + 200ms);
  EXPECT_EQ(p.due(), t0 + FramePacer::min_frame_interval);
  p.submitted(t0 + 20ms, true);
  p.drawn(t0 + 21ms);
  EXPECT_EQ(p.due(), t0 + 20ms + FramePacer::min_frame_interval);
}

TEST(FramePacer, ACostlyFrameSpacesTheNextByItsShareAndMoreWhileStreaming) {
  // Drawn on the CPU (its cost is the draw call's) and on a GPU (seen busy,
  // its cost known once it is found idle): the same spacing.
  for (const bool cpu : {true, false}) {
    FramePacer p;
    p.submitted(t0, true);
    if (cpu) {
      p.drawn(t0 + 30ms);
    } else {
      p.drawn(t0);
      p.seen_busy();
      p.found_idle(t0 + 30ms);
    }
    EXPECT_EQ(p.due(), t0 + 30ms * FramePacer::cost_share) << cpu;
    p.set_streaming(true);
    EXPECT_EQ(p.due(), t0 + 30ms * FramePacer::streaming_cost_share) << cpu;
    // The stream stopped: the last screen is not held back any longer than
    // usual.
    p.set_streaming(false);
    EXPECT_EQ(p.due(), t0 + 30ms * FramePacer::cost_share) << cpu;
  }
}

TEST(FramePacer, StreamingDoesNotSlowCheapFramesNorCarryOverAFrame) {
  FramePacer p;
  p.set_streaming(true);
  p.submitted(t0, true);
  p.drawn(t0 + 30ms);
  EXPECT_EQ(p.due(), t0 + 30ms * FramePacer::streaming_cost_share);
  // A cheap frame after it: 1 ms of cost spaces the next by 12 ms while
  // streaming, less than the display's rate, which then holds.
  p.submitted(t0 + 400ms, true);
  p.drawn(t0 + 401ms);
  EXPECT_EQ(p.due(), t0 + 400ms + FramePacer::min_frame_interval);
  // A frame found idle without having been seen busy spaces nothing.
  p.found_idle(t0 + 450ms);
  EXPECT_EQ(p.due(), t0 + 400ms + FramePacer::min_frame_interval);
}

}  // namespace
}  // namespace ui::detail

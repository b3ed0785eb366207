// Tooltips on the fake clock: shown after the pointer rests, hidden when it
// leaves or presses, kept inside the window.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ui/app.hpp"
#include "ui/test/test_app.hpp"
#include "ui/text_element.hpp"

namespace {

using namespace ui;
using std::chrono::milliseconds;

struct TipHost {
  int builds = 0;
  int clicks = 0;
  bool covered = false;  // an occluding layer over the whole window
  AnyElement render(Window&, Context<TipHost>&) {
    auto tip = [this](Window&, App&) -> AnyElement {
      ++builds;
      return div().id("tip").w(px(120)).h(px(30)).child(text("Close tab"));
    };
    return div()
        .size_full()
        .child(div().id("button").absolute().left(px(10)).top(px(10)).w(px(40)).h(px(20)).tooltip(tip).on_click(
            [this](const ClickEvent&, Window&, App&) { ++clicks; }))
        .child(div().id("corner").absolute().right(px(0)).bottom(px(0)).w(px(20)).h(px(20)).tooltip(tip))
        .child(covered ? div().id("cover").absolute().inset(px(0)).occlude() : div());
  }
};

bool shows_tip(test::TestApp& t, WindowId w) {
  const auto& e = t.elements(w);
  return std::any_of(e.begin(), e.end(), [](const ElementRecord& r) { return r.id == "tip"; });
}

class Tooltip : public ::testing::Test {
 protected:
  test::TestApp t;
  WindowHandle<TipHost> w = t.open_window<TipHost>(
      [](Window&, App& app) { return app.new_entity<TipHost>([](Context<TipHost>&) { return TipHost{}; }); },
      {300, 200});
  int builds() { return w.update(t, [](TipHost& s, Window&, Context<TipHost>&) { return s.builds; }).value(); }
};

TEST_F(Tooltip, AppearsOnceThePointerRestsBelowIt) {
  t.simulate_mouse_move(w.id(), {20, 15});
  t.advance_clock(tooltip_delay - milliseconds(100));
  // Moving again starts the wait over.
  t.simulate_mouse_move(w.id(), {22, 16});
  t.advance_clock(tooltip_delay - milliseconds(100));
  EXPECT_FALSE(shows_tip(t, w.id()));
  EXPECT_EQ(builds(), 0);  // built only when shown
  t.advance_clock(milliseconds(100));
  ASSERT_TRUE(shows_tip(t, w.id()));
  EXPECT_EQ(t.element(w.id(), "tip").bounds, (Bounds{{22, 16 + tooltip_offset.y}, {120, 30}}));
  EXPECT_GE(builds(), 1);
  // Still there while the pointer moves over the box.
  t.simulate_mouse_move(w.id(), {30, 20});
  EXPECT_TRUE(shows_tip(t, w.id()));
  // Gone when it leaves, and no wait runs on outside the box.
  t.simulate_mouse_move(w.id(), {200, 100});
  EXPECT_FALSE(shows_tip(t, w.id()));
  t.advance_clock(tooltip_delay * 2);
  EXPECT_FALSE(shows_tip(t, w.id()));
}

TEST_F(Tooltip, APressHidesItUntilThePointerLeavesAndRestsAgain) {
  t.simulate_mouse_move(w.id(), {20, 15});
  t.advance_clock(tooltip_delay);
  ASSERT_TRUE(shows_tip(t, w.id()));
  t.simulate_mouse_down(w.id(), {20, 15});
  t.simulate_mouse_up(w.id(), {20, 15});
  EXPECT_FALSE(shows_tip(t, w.id()));
  // The click itself still reaches the box.
  EXPECT_EQ(w.update(t, [](TipHost& s, Window&, Context<TipHost>&) { return s.clicks; }).value(), 1);
  t.simulate_mouse_move(w.id(), {21, 15});
  t.advance_clock(tooltip_delay * 2);
  EXPECT_FALSE(shows_tip(t, w.id()));
  t.simulate_mouse_move(w.id(), {200, 100});
  t.simulate_mouse_move(w.id(), {20, 15});
  t.advance_clock(tooltip_delay);
  EXPECT_TRUE(shows_tip(t, w.id()));
  // Leaving the window takes it away too.
  t.platform_window(w.id()).send(MouseExitEvent{{-1, -1}, {}});
  t.run_until_idle();
  EXPECT_FALSE(shows_tip(t, w.id()));
}

// A menu or an overlay opened with a key while the pointer rested on a box
// left the box's tooltip standing on top of it; and the box counted as
// hovered under the layer, so a tooltip came up through it.
TEST_F(Tooltip, ALayerDrawnOverTheBoxTakesItsTooltipAway) {
  const auto cover = [&](bool on) {
    w.update(t, [on](TipHost& s, Window&, Context<TipHost>& cx) {
      s.covered = on;
      cx.notify();
    });
    t.run_until_idle();
  };
  t.simulate_mouse_move(w.id(), {20, 15});
  t.advance_clock(tooltip_delay);
  ASSERT_TRUE(shows_tip(t, w.id()));
  cover(true);
  EXPECT_FALSE(shows_tip(t, w.id()));
  // Resting on the box under the layer raises nothing.
  t.simulate_mouse_move(w.id(), {22, 16});
  t.advance_clock(tooltip_delay * 2);
  EXPECT_FALSE(shows_tip(t, w.id()));
  // Once the layer goes, it waits for the pointer to rest again.
  cover(false);
  EXPECT_FALSE(shows_tip(t, w.id()));
  t.simulate_mouse_move(w.id(), {20, 15});
  t.advance_clock(tooltip_delay);
  EXPECT_TRUE(shows_tip(t, w.id()));
}

TEST_F(Tooltip, NearTheWindowEdgeItIsMovedBackInside) {
  t.simulate_mouse_move(w.id(), {290, 190});
  t.advance_clock(tooltip_delay);
  ASSERT_TRUE(shows_tip(t, w.id()));
  EXPECT_EQ(t.element(w.id(), "tip").bounds, (Bounds{{180, 170}, {120, 30}}));
}

}  // namespace

// The visual bell on the pane's frame: a faint foreground box over the whole
// pane until the flash's end.

#include <gtest/gtest.h>

#include "support.hpp"

namespace zelta::terminal {
namespace {

using PaneFlashTest = test::PaneTest;

TEST_F(PaneFlashTest, TheBellFlashCoversThePaneUntilItsEnd) {
  auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", "exec cat"});
  auto window = t.open_window<TerminalPane>([&pane](ui::Window&, ui::App&) { return pane; }, {640, 360});
  t.run_until_idle();
  const ui::Hsla flash = read(pane).theme->foreground.with_alpha(0.12f);
  auto flashes = [&] {
    pane.update(t.app(), [](TerminalPane&, ui::Context<TerminalPane>& cx) { cx.notify(); });
    int n = 0;
    for (const ui::Quad& q : t.scene(window.id()).quads) {
      if (q.background == flash && q.bounds == ui::Bounds{{0, 0}, {640, 360}}) ++n;
    }
    return n;
  };
  EXPECT_EQ(flashes(), 0);
  pane.update(t.app(), [&](TerminalPane& p, auto&) { p.bell_until = t.app().now() + std::chrono::milliseconds(150); });
  EXPECT_EQ(flashes(), 1);
  t.clock().advance(std::chrono::milliseconds(150));
  EXPECT_EQ(flashes(), 0);
}

}  // namespace
}  // namespace zelta::terminal

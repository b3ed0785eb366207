// The grid the first pane's child starts at before the window exists: it
// must be the grid the window's first pane then gets, or every start sends
// the shell a resize at once.

#include <gtest/gtest.h>

#include <string>

#include "app/window_open.hpp"
#include "root_fixture.hpp"

namespace zelta::app::test {
namespace {

class FirstPaneGrid : public RootViewTest {};

TEST_F(FirstPaneGrid, EstimateIsTheGridTheWindowGivesItsFirstPane) {
  struct Case {
    const char* name;
    const char* window_txt;  // none: the default frame
    bool tabs, status, drawer;
    ui::Size window;  // the size the headless window opens at, as the frame says
  };
  const Case cases[] = {
      {"DefaultChrome", nullptr, true, true, true, default_window_size},
      {"SavedFrameAndDrawerWidth", "0 0 1500 900 333", true, true, true, {1500, 900}},
      {"SavedDrawerWidthCutToTheWindow", "0 0 700 500 5000", true, true, true, {700, 500}},
      {"DrawerClosed", "10 10 1000 700", true, true, false, {1000, 700}},
      {"NoBars", nullptr, false, false, false, default_window_size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.window_txt != nullptr) {
      write_text(cache() / "window.txt", c.window_txt);
    } else {
      std::filesystem::remove(cache() / "window.txt");
    }
    config::Config config;
    config.tabs.enabled = c.tabs;
    config.status_bar.enabled = c.status;
    config.tree.open_on_startup = c.drawer;
    const terminal::MeasuredGrid estimate = first_pane_grid_estimate(config, t_.app().text_shaper(), cache());
    open(config, std::nullopt, c.window);
    const terminal::MeasuredGrid real = pane(focused()).grid;
    EXPECT_EQ(estimate.cols, real.cols);
    EXPECT_EQ(estimate.rows, real.rows);
    EXPECT_EQ(estimate.cell_width, real.cell_width);
    EXPECT_EQ(estimate.cell_height, real.cell_height);
    window().close();
    t_.run_until_idle();
  }
}

}  // namespace
}  // namespace zelta::app::test

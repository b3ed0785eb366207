// A mouse press in a pane whose release the pane cannot see: the pane goes
// to the back with its tab, or the palette's backdrop covers it when the
// button comes up. The press still ends, and a program is told what it
// asked to be told.

#include <gtest/gtest.h>

#include "root_fixture.hpp"
#include "support/poll.hpp"
#include "vt/term.hpp"

namespace zelta::app::test {
namespace {

class PanePressTest : public RootViewTest {
 protected:
  fs::path input_file() const { return home() / "in.bin"; }

  // The first pane's program sets `modes`, then records what it reads.
  void open_recorder(const std::string& modes) {
    open(bare_window(), std::nullopt, {1000, 700},
         std::vector<std::string>{"/bin/sh", "-c",
                                  "stty raw -echo; printf '" + modes + "'; exec cat > '" + input_file().string() + "'"});
    t_.draw(window_.id());
  }
  bool wait_for_mode(PaneId id, std::uint32_t mode) {
    return t_.run_until(
        [&] {
          const auto& pty = pane(id).pty;
          return pty && pty->term().with_lock([&](vt::Term& tm) { return (tm.mode() & mode) == mode; });
        },
        std::chrono::seconds(10));
  }
  bool wait_for_input(const std::string& expected) {
    return t_.run_until([&] { return zelta::test::slurp(input_file()) == expected; }, std::chrono::seconds(10));
  }
  // A plain window whose pane has a selection being dragged.
  PaneId open_selecting() {
    open(bare_window(), std::nullopt, {1000, 700});
    t_.draw(window_.id());
    const PaneId id = focused();
    t_.simulate_mouse_down(window_.id(), cell(id, 1, 3));
    t_.simulate_mouse_move(window_.id(), cell(id, 6, 5), ui::MouseButton::Left);
    EXPECT_TRUE(pane(id).selecting);
    return id;
  }
  ui::Point cell(PaneId id, int col, int row) {
    const terminal::GridLayout& g = *pane(id).grid_layout;
    const config::Padding& pad = pane(id).config->window.padding;
    return {g.bounds.origin.x + pad.x_px() + (static_cast<float>(col) + 0.25f) * g.cell_width,
            g.bounds.origin.y + pad.y_px() + (static_cast<float>(row) + 0.5f) * g.cell_height};
  }
};

// The reported drag in a tab sent to the back never got its release (the
// program saw the button held for ever), and the tab switch was not a
// focus change for a program that asked for them.
TEST_F(PanePressTest, ATabSentToTheBackEndsItsDragAndLosesTheFocus) {
  open_recorder("\\033[?1002h\\033[?1006h\\033[?1004h");
  const PaneId first = focused();
  ASSERT_TRUE(wait_for_mode(first, vt::Mode::MouseDrag | vt::Mode::SgrMouse | vt::Mode::FocusInOut));

  t_.simulate_mouse_down(window_.id(), cell(first, 0, 0));
  t_.simulate_mouse_move(window_.id(), cell(first, 2, 0), ui::MouseButton::Left);
  with_root([](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.new_tab(w, cx); });
  t_.draw(window_.id());
  t_.simulate_mouse_up(window_.id(), cell(focused(), 2, 0));
  EXPECT_FALSE(pane(first).drag_report_cell.has_value());
  with_root([](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.select_tab(0, w, cx); });
  t_.draw(window_.id());
  EXPECT_TRUE(wait_for_input("\x1b[<0;1;1M\x1b[<32;3;1M\x1b[O\x1b[<0;3;1m\x1b[I"))
      << testing::PrintToString(zelta::test::slurp(input_file()));
}

// A selection whose button came up over the palette's backdrop stayed open:
// back in the pane it went on growing and scrolling with no button held.
TEST_F(PanePressTest, AReleaseOverThePaletteEndsTheSelectionBelowIt) {
  const PaneId id = open_selecting();
  ASSERT_TRUE(pane(id).selecting);
  with_root([](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.open_palette(w, cx); });
  t_.draw(window_.id());
  // Over the grid, under the backdrop.
  t_.simulate_mouse_up(window_.id(), cell(id, 6, 5));
  EXPECT_FALSE(pane(id).selecting);
}

// A move with no button held while a press is open: the release went
// where nothing could see it.
TEST_F(PanePressTest, AMoveWithNoButtonHeldEndsAnOpenSelection) {
  const PaneId id = open_selecting();
  ASSERT_TRUE(pane(id).selecting);
  t_.simulate_mouse_move(window_.id(), cell(id, 8, 5));
  EXPECT_FALSE(pane(id).selecting);
}

}  // namespace
}  // namespace zelta::app::test

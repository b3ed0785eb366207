// Toasts in a window: notices that fade each on its own clock, ids that
// never repeat, the sticky error a press removes, the "×" that keeps its
// press, where the stack sits, and the veil of an inactive window.

#include <chrono>
#include <cmath>
#include <limits>

#include "app/toasts.hpp"
#include "actions_fixture.hpp"

namespace zelta::app::test {
namespace {

using namespace std::chrono_literals;

class ToastsTest : public ActionsTest {
 protected:
  std::vector<std::uint64_t> ids() {
    std::vector<std::uint64_t> out;
    for (const Toast& t : root().toasts()) out.push_back(t.id);
    return out;
  }
  ui::Bounds bounds(const std::string& id) { return t_.element(window_.id(), id).bounds; }
};

TEST_F(ToastsTest, NoticesFadeAfterFourSecondsEachOnItsOwnClockAndIdsNeverRepeat) {
  open();
  install_default_keys();
  keys("ctrl-shift-alt-t");  // nothing closed yet
  ASSERT_EQ(ids(), std::vector<std::uint64_t>{0});
  EXPECT_EQ(root().toasts()[0].text, "no closed tab to reopen");
  // In the bottom-right corner, above the status bar.
  const ui::Bounds first = bounds("toast#0");
  EXPECT_FLOAT_EQ(first.origin.x + first.size.width, 1280 - toast_stack_margin_px);
  EXPECT_FLOAT_EQ(first.origin.y + first.size.height, 800 - toast_stack_above_status_bar_px);

  t_.advance_clock(1s);
  emit(focused(), ev::Notice{"copied"});
  ASSERT_EQ(ids(), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_GT(bounds("toast#1").origin.y, bounds("toast#0").origin.y) << "the newer one below";
  t_.advance_clock(3s);
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{1});
  EXPECT_FLOAT_EQ(bounds("toast#1").origin.y + bounds("toast#1").size.height,
                  800 - toast_stack_above_status_bar_px)
      << "moved down into the corner";
  t_.advance_clock(1s);
  EXPECT_TRUE(ids().empty());

  emit(focused(), ev::Notice{"again"});
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{2});
}

TEST_F(ToastsTest, TheStackClearsOnlyAStatusBarAtTheBottom) {
  struct Case {
    bool bar;
    config::StatusBarPosition position;
    float bottom;
  };
  for (const Case c : {Case{true, config::StatusBarPosition::Bottom, 34}, Case{true, config::StatusBarPosition::Top, 8},
                       Case{false, config::StatusBarPosition::Bottom, 8}}) {
    SCOPED_TRACE(testing::Message() << c.bar << " " << static_cast<int>(c.position));
    config::Config config;
    config.status_bar.enabled = c.bar;
    config.status_bar.position = c.position;
    open(config);
    emit(focused(), ev::Notice{"hello"});
    const ui::Bounds b = bounds("toast#0");
    EXPECT_FLOAT_EQ(800 - (b.origin.y + b.size.height), c.bottom);
    window().close();
    t_.run_until_idle();
  }
}

// The "×" keeps its press: the pane under the toast would otherwise take
// it (and the keys) too, as it does a press on the toast's text.
TEST_F(ToastsTest, TheCrossRemovesItsToastAndKeepsThePressFromWhatLiesBeneath) {
  open();
  emit(focused(), ev::Notice{"one"});
  emit(focused(), ev::Notice{"two"});
  with_root([](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.focus_tree(w, cx); });
  t_.click_on(window_.id(), "toast-close#1");
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{0});
  EXPECT_TRUE(window().is_focused(root().tree_focus().id()));

  t_.click_on(window_.id(), "toast#0");
  EXPECT_TRUE(ids().empty());
  EXPECT_TRUE(window().is_focused(pane(focused()).focus.id()));
}

TEST_F(ToastsTest, AConfigurationErrorStaysRedUntilPressedAndTheNextErrorReplacesIt) {
  open({}, "config.toml: line 3: expected a value");
  ASSERT_EQ(ids(), std::vector<std::uint64_t>{0});
  EXPECT_TRUE(root().toasts()[0].error);
  t_.advance_clock(60s);
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{0}) << "sticky";
  with_root([](Zelta& root, ui::Window&, Zelta::Cx& cx) {
    root.push_error_toast("keymap: unknown action");
    cx.notify();
  });
  ASSERT_EQ(ids(), std::vector<std::uint64_t>{1});
  t_.click_on(window_.id(), "toast#1");
  EXPECT_TRUE(ids().empty());
}

TEST(InactiveVeil, AlphaIsOneLessTheOpacityWithAFloorOfFivePercent) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float opacity;
    std::optional<float> alpha;
  };
  for (const Case c : {Case{1.0f, std::nullopt}, Case{1.5f, std::nullopt}, Case{nan, std::nullopt},
                       Case{0.7f, 0.3f}, Case{0.02f, 0.95f}, Case{-1.0f, 0.95f}}) {
    SCOPED_TRACE(c.opacity);
    const auto alpha = inactive_veil_alpha(c.opacity);
    ASSERT_EQ(alpha.has_value(), c.alpha.has_value());
    if (alpha) {
      EXPECT_NEAR(*alpha, *c.alpha, 1e-6);
    }
  }
}

}  // namespace
}  // namespace zelta::app::test

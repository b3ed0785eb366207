// Toasts in a window: notices that fade each on its own clock, ids that
// never repeat, the sticky error a press removes, the "×" that keeps its
// press, where the stack sits, and the veil of an inactive window.

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/chrome.hpp"
#include "app/config_reload.hpp"
#include "app/root_config_host.hpp"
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

// Forty quick refusals used to stack forty notices (the list keeps 32) up
// the window, over the tab bar, until they faded. Only the newest that fit
// between the corner and the tab bar show now, and the sticky error is
// among them whatever the burst.
TEST_F(ToastsTest, ABurstOfNoticesShowsTheNewestThatFitBelowTheTabBarAndKeepsTheError) {
  struct Case {
    std::string name;
    bool error;
    config::StatusBarPosition bar;
  };
  for (const Case& c : {Case{"notices", false, config::StatusBarPosition::Bottom},
                        Case{"error then notices", true, config::StatusBarPosition::Bottom},
                        Case{"bar on top", true, config::StatusBarPosition::Top}}) {
    SCOPED_TRACE(c.name);
    config::Config config;
    config.status_bar.position = c.bar;
    open(config, c.error ? std::optional<std::string>("config error: line 3: expected a value") : std::nullopt);
    install_default_keys();
    for (int i = 0; i < 40; ++i) keys("ctrl-shift-alt-t");
    ASSERT_EQ(root().toasts().size(), max_toasts);

    const float room_top = bounds("panes").origin.y;
    ASSERT_GE(room_top, tab_bar_height);
    std::vector<std::uint64_t> shown;
    std::vector<ui::Bounds> shown_bounds;
    for (const Toast& toast : root().toasts()) {
      const std::string id = "toast#" + std::to_string(toast.id);
      for (const ui::ElementRecord& e : t_.elements(window_.id())) {
        if (e.id.ends_with("/" + id)) {
          shown.push_back(toast.id);
          shown_bounds.push_back(e.bounds);
        }
      }
    }
    ASSERT_GE(shown.size(), 3u);
    for (const ui::Bounds& b : shown_bounds) EXPECT_GE(b.origin.y, room_top + toast_stack_margin_px);
    // The newest ones, oldest at the top, the newest in the corner, and the
    // room filled: one more would reach over the tab bar.
    const std::uint64_t newest = root().toasts().back().id;
    const std::size_t notices = shown.size() - (c.error ? 1 : 0);
    for (std::size_t i = 0; i < notices; ++i) EXPECT_EQ(shown[shown.size() - 1 - i], newest - i);
    for (std::size_t i = 1; i < shown_bounds.size(); ++i)
      EXPECT_FLOAT_EQ(shown_bounds[i].origin.y,
                      shown_bounds[i - 1].origin.y + shown_bounds[i - 1].size.height + toast_stack_gap_px);
    const float corner = c.bar == config::StatusBarPosition::Bottom ? 800 - toast_stack_above_status_bar_px
                                                                    : 800 - toast_stack_margin_px;
    EXPECT_FLOAT_EQ(shown_bounds.back().origin.y + shown_bounds.back().size.height, corner);
    const ui::Bounds notice = shown_bounds.back();
    EXPECT_LT(shown_bounds.front().origin.y - toast_stack_gap_px - notice.size.height,
              room_top + toast_stack_margin_px);
    if (c.error) {
      EXPECT_EQ(shown.front(), 0u) << "the error stays in view";
    }

    window().close();
    t_.run_until_idle();
  }
}

// Thirty-six bad keymap entries made one error toast of seventy lines,
// taller than the window: its heading and "×" went above the top edge.
// A toast shows its first lines and counts the rest, and one still taller
// than a low window hangs from the top of the room.
TEST(ToastText, LongTextsShowTheirFirstLinesAndCountTheRest) {
  auto lines = [](int n) {
    std::string text = "keymap: line 1";
    for (int i = 2; i <= n; ++i) text += "\nline " + std::to_string(i);
    return text;
  };
  EXPECT_EQ(toast_shown_text("one line", true), "one line");
  EXPECT_EQ(toast_shown_text(lines(8), true), lines(8));
  EXPECT_EQ(toast_shown_text(lines(9), true), lines(7) + "\n\u2026 and 2 more lines (all on standard error)");
  EXPECT_EQ(toast_shown_text(lines(36), true), lines(7) + "\n\u2026 and 29 more lines (all on standard error)");
  // Only the sticky error goes to standard error as well.
  EXPECT_EQ(toast_shown_text(lines(9), false), lines(7) + "\n\u2026 and 2 more lines");
}

TEST_F(ToastsTest, AnErrorTallerThanTheRoomKeepsItsTopInView) {
  config::Config config;
  std::string text = "keymap: unknown action";
  for (int i = 0; i < 20; ++i) text += "\nunknown action";
  open(config, text);
  t_.platform_window(window_.id()).set_bounds(ui::Bounds{{0, 0}, {400, 160}}, 1);
  t_.draw(window_.id());
  const float room_top = bounds("panes").origin.y;
  EXPECT_GE(bounds("toast#0").origin.y, room_top + toast_stack_margin_px);
  EXPECT_GE(bounds("toast-close#0").origin.y, room_top);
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

// Without xdg-open the help and issue pages opened nothing, and the one
// word of it went to standard error, which a desktop user never sees.
TEST_F(ToastsTest, APageTheDesktopCannotOpenIsNamedInAnErrorToast) {
  open();
  t_.platform().open_url_failure = "xdg-open not found";
  window().dispatch_action(ui::BoxedAction(zelta::OpenHelp{}));
  window().dispatch_action(ui::BoxedAction(zelta::ReportIssue{}));
  t_.run_until_idle();
  ASSERT_EQ(ids(), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(root().toasts()[0].text, "couldn't open https://zelta.dev/docs/: xdg-open not found");
  EXPECT_EQ(root().toasts()[1].text, "couldn't open https://zelta.dev/issues/new: xdg-open not found");
  EXPECT_TRUE(root().toasts()[0].error);
  t_.advance_clock(8s);
  EXPECT_TRUE(ids().empty());
  // Handed over: no word.
  t_.platform().open_url_failure.reset();
  window().dispatch_action(ui::BoxedAction(zelta::OpenHelp{}));
  t_.run_until_idle();
  EXPECT_TRUE(ids().empty());
  EXPECT_EQ(t_.platform().opened_urls.size(), 3u);
}

// Fonts where only "Stock Mono" has faces; any other family is drawn in it.
class OneFamilyShaper final : public ui::TextShaper {
 public:
  std::shared_ptr<const ui::ShapedLine> shape_line(std::string_view text, float font_size,
                                                   std::span<const ui::TextRun> runs) override {
    return fixed_.shape_line(text, font_size, runs);
  }
  void paint_glyphs(const ui::ShapedLine&, std::size_t, std::size_t, ui::Point, float, const ui::ContentMask&,
                    float, ui::Scene&) override {}
  std::optional<std::string> substitute_family(const ui::Font& font) override {
    if (font.family == "Stock Mono") return std::nullopt;
    return "Stock Mono";
  }

 private:
  ui::FixedTextShaper fixed_;
};

// A family with no face was drawn in the built-in one without a word, so the
// setting looked ignored for no reason the user could see.
TEST_F(ToastsTest, AFontFamilyWithNoFaceIsNamedOnceForEachFamilyLoaded) {
  t_.app().set_text_shaper(std::make_unique<OneFamilyShaper>());
  config::Config config;
  config.font.family = {"NoSuchFont Mono", "Stock Mono"};
  open(config);
  ASSERT_EQ(ids(), std::vector<std::uint64_t>{0});
  EXPECT_EQ(root().toasts()[0].text, "font family \"NoSuchFont Mono\" not found: using Stock Mono");
  t_.advance_clock(8s);
  EXPECT_TRUE(ids().empty());

  const auto reload = [&](const std::string& text) {
    write_text(config_file(), text);
    with_root([&](Zelta& root, ui::Window&, Zelta::Cx& cx) {
      RootConfigHost host(root, cx);
      ::app::reload_config(host, config_file());
    });
    t_.run_until_idle();
  };
  // Another value changes, the family stays: no second word.
  reload("bell = \"visual\"\n[font]\nfamily = [\"NoSuchFont Mono\", \"Stock Mono\"]\n");
  EXPECT_TRUE(ids().empty());
  reload("[font]\nfamily = \"Other Missing\"\n");
  ASSERT_EQ(ids(), std::vector<std::uint64_t>{1});
  EXPECT_EQ(root().toasts()[0].text, "font family \"Other Missing\" not found: using Stock Mono");
  t_.advance_clock(8s);
  reload("[font]\nfamily = \"Stock Mono\"\n");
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

// The window chrome: the tab dot, pane borders, the drawer width and a
// divider's reach as tables; then on the headless back end the root layout,
// the tab bar's presses, drag and titles, the application menu, the
// workspace menu, the drawer edge and the divider drag.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/chrome.hpp"
#include "app/saved_workspaces.hpp"
#include "config/theme/parse_color.hpp"
#include "config/theme/presets.hpp"
#include "keymap/resolve/key_bindings.hpp"
#include "keymap/resolve/resolve_keymap.hpp"
#include "root_fixture.hpp"
#include "support/family_shaper.hpp"
#include "ui/context_menu.hpp"
#include "ui/system_text_shaper.hpp"
#include "ui/text/builtin_fonts.hpp"
#include "ui/text/text_system.hpp"

namespace zelta::app::test {
namespace {

using namespace std::chrono_literals;

terminal::CommandRecord finished(ui::Instant at, std::optional<std::int32_t> code) {
  terminal::CommandRecord r;
  r.finished = at;
  r.exit_code = code;
  return r;
}

TEST(TabDot, RunningThenTheNewestFinishedCommandThenActivity) {
  const ui::Instant t0{};
  terminal::CommandLog failed_early, ok_late, failed_late, still_running, unknown_exit;
  failed_early.records = {finished(t0 + 1s, 1)};
  ok_late.records = {finished(t0 + 2s, 0)};
  failed_late.records = {finished(t0 + 1s, 0), finished(t0 + 3s, 2), terminal::CommandRecord{}};
  unknown_exit.records = {finished(t0 + 4s, std::nullopt)};
  struct Case {
    const char* what;
    std::vector<TabPaneState> panes;
    bool active, activity;
    TabDot dot;
  } cases[] = {
      {"a running command beats a failure", {{true, &failed_early}, {false, &failed_late}}, true, false,
       TabDot::Running},
      {"the later failure across panes", {{false, &ok_late}, {false, &failed_late}}, true, false, TabDot::Failed},
      {"a failure followed by a success elsewhere", {{false, &failed_early}, {false, &ok_late}}, false, false,
       TabDot::None},
      {"an unfinished newest record is skipped", {{false, &failed_late}}, true, false, TabDot::Failed},
      {"an unknown exit status is no failure", {{false, &failed_early}, {false, &unknown_exit}}, false, false,
       TabDot::None},
      {"activity on an inactive tab", {{false, nullptr}}, false, true, TabDot::Activity},
      {"the active tab never shows activity", {{false, nullptr}}, true, true, TabDot::None},
  };
  for (const Case& c : cases) EXPECT_EQ(tab_dot(c.panes, c.active, c.activity), c.dot) << c.what;

  // Equal finish instants: the earlier pane in layout order is kept.
  terminal::CommandLog a, b;
  a.records = {finished(t0 + 5s, 1)};
  b.records = {finished(t0 + 5s, 0)};
  EXPECT_EQ(tab_dot(std::vector<TabPaneState>{{false, &a}, {false, &b}}, true, false), TabDot::Failed);
  EXPECT_EQ(tab_dot(std::vector<TabPaneState>{{false, &b}, {false, &a}}, true, false), TabDot::None);
}

// Inactive tabs' titles, their numbers and close marks are the muted
// colour on the tab bar, which on a light theme is darker than the
// background the muted colour is blended toward.
TEST(ChromeColorsTest, MutedTextStandsOutFromTheTabBarInEveryPreset) {
  for (std::string_view name : config::PRESET_NAMES) {
    SCOPED_TRACE(name);
    const ChromeColors c(config::Theme::resolve({}, name), config::WindowConfig{});
    EXPECT_GE(ui::contrast_ratio(c.muted, c.tab_bar.with_alpha(1)), config::faint_text_contrast);
  }
  // A dark preset keeps the blend as it was.
  const config::Theme mocha = config::Theme::resolve({}, "catppuccin-mocha");
  EXPECT_EQ(ChromeColors(mocha, config::WindowConfig{}).muted, blend(mocha.foreground, mocha.background, 0.45f));
}

TEST(PaneBorder, FlashThenBroadcastThenSshThenFocus) {
  const config::Theme theme = config::select_preset_name(config::Config{}.colors, true);
  const ChromeColors c(theme, config::WindowConfig{});
  const ui::Hsla focus = c.accent, ssh{0.3f, 0.5f, 0.5f, 1};
  struct Case {
    const char* what;
    PaneBorderState state;
    std::optional<ui::Hsla> colour;
  } cases[] = {
      {"flash wins over all", {true, true, true, true, ssh}, c.red},
      {"broadcast, focused", {false, true, true, true, ssh}, c.red},
      {"broadcast, unfocused", {false, true, false, false, ssh}, blend(c.red, c.background, 0.4f)},
      {"ssh, focused", {false, false, true, true, ssh}, ssh},
      {"ssh, unfocused", {false, false, false, false, ssh}, blend(ssh, c.background, 0.35f)},
      {"focus shown", {false, false, true, true, std::nullopt}, focus},
      {"focused but not shown (a lone pane, drawer closed)", {false, false, true, false, std::nullopt},
       std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& k : cases) EXPECT_EQ(pane_border_color(k.state, c, focus), k.colour) << k.what;
}

TEST(ChromeGeometry, DrawerClampMenuCornerAndDividerReach) {
  // A configured width kept its 280 px in a 316-px tiled window, leaving the
  // pane 2 columns: it gives way as a dragged one
  // does, down to 160, and a narrower configured one stays as it is.
  struct Drawer {
    std::optional<float> override_width;
    float tree_width, viewport, width;
  } drawers[] = {{std::nullopt, 280, 1280, 280}, {100, 280, 1280, 160},         {500, 280, 1280, 500},
                 {2000, 280, 1280, 1040},        {250, 280, 300, 160},          {std::nullopt, 280, 316, 160},
                 {std::nullopt, 280, 480, 240},  {std::nullopt, 120, 316, 120}, {std::nullopt, 280, 520, 280}};
  for (const Drawer& d : drawers)
    EXPECT_EQ(drawer_width(d.override_width, d.tree_width, d.viewport), d.width)
        << d.override_width.value_or(-1) << " " << d.tree_width << " " << d.viewport;

  using panes::Axis;
  const ui::Bounds leaf{{10, 0}, {98, 50}};
  // A nested split of the same axis: two panes with a divider between.
  const std::vector<ui::Bounds> nested{{{10, 0}, {98, 50}}, {{111, 0}, {48, 50}}};
  // Across the axis: panes stacked, each as wide as the child.
  const std::vector<ui::Bounds> stacked{{{10, 0}, {98, 24}}, {{10, 27}, {98, 23}}};
  EXPECT_EQ(divider_extent(std::vector{leaf}, Axis::Horizontal, 0.5f), 200.0f);
  EXPECT_EQ(divider_extent(nested, Axis::Horizontal, 0.5f), 302.0f);
  EXPECT_EQ(divider_extent(stacked, Axis::Horizontal, 0.25f), 400.0f);
  EXPECT_EQ(divider_extent(stacked, Axis::Vertical, 0.5f), 104.0f);
  EXPECT_EQ(divider_extent(std::vector{leaf}, Axis::Horizontal, 0.0f), std::nullopt);
  EXPECT_EQ(divider_extent({}, Axis::Horizontal, 0.5f), std::nullopt);
}

// Under a light preset the overlays darken the background into a grey as
// grey as the selection colour: the palette's selected row could not be
// told from the panel (1.01 : 1 under catppuccin-latte), and the dimmed
// category beside its title all but vanished (1.57 : 1).
TEST(OverlaySelectedRow, StandsOutFromThePanelUnderEveryPresetAndKeepsItsTextReadable) {
  for (const std::string_view name : config::PRESET_NAMES) {
    SCOPED_TRACE(name);
    const config::Theme theme = config::Theme::resolve({}, name);
    const ui::Hsla row = overlay_selected_row(theme);
    const ui::Hsla panel = config::menu_surface(theme);
    const ui::Hsla muted = overlay_muted(theme);
    EXPECT_GE(ui::contrast_ratio(row, panel), overlay_row_contrast);
    EXPECT_GE(ui::contrast_ratio(muted, row), overlay_row_muted_contrast);
    EXPECT_GE(ui::contrast_ratio(muted, panel), config::faint_text_contrast) << "on the rows not selected";
    EXPECT_GE(ui::contrast_ratio(theme.foreground, row),
              std::min(4.5f, ui::contrast_ratio(theme.foreground, theme.selection_bg)));
    // A preset whose row already stood out keeps its own colour.
    if (ui::contrast_ratio(theme.selection_bg, panel) >= overlay_row_contrast &&
        ui::contrast_ratio(muted, theme.selection_bg) >= overlay_row_muted_contrast) {
      EXPECT_EQ(row, theme.selection_bg);
    }
  }
}

class ChromeTest : public RootViewTest {
 protected:
  ui::Bounds at(std::string_view id) { return t_.element(window_.id(), id).bounds; }
  bool drawn(std::string_view id) {
    const auto& all = t_.elements(window_.id());
    return std::any_of(all.begin(), all.end(), [&](const ui::ElementRecord& e) {
      return e.id == id || (e.id.size() > id.size() && e.id.ends_with(id) && e.id[e.id.size() - id.size() - 1] == '/');
    });
  }
  ui::Point centre(std::string_view id) {
    const ui::Bounds b = at(id);
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }
  std::size_t tab_count() { return root().workspaces()[root().active_workspace()].tabs.size(); }
  std::size_t active_tab_index() { return root().workspaces()[root().active_workspace()].active_tab; }
  void new_tabs(int n) {
    for (int i = 0; i < n; ++i) with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.new_tab(w, cx); });
  }
  // Text measured with the built-in fonts, whose advances are not whole
  // pixels, as in the window.
  void use_builtin_fonts() {
    auto text_system = std::make_shared<ui::TextSystem>();
    ui::register_builtin_fonts(*text_system);
    ui::use_text_system(t_.app(), text_system);
  }
};

TEST_F(ChromeTest, TheBarKeepsTheMenuCornerOnlyWhenNothingElseDoes) {
  struct Case {
    bool drawer, status, status_top;
    float first_tab_x;
  } cases[] = {{false, false, false, 34}, {false, true, false, 34}, {false, true, true, 0}, {true, true, false, 280}};
  for (const Case& c : cases) {
    config::Config config;
    config.tree.open_on_startup = c.drawer;
    config.status_bar.enabled = c.status;
    config.status_bar.position = c.status_top ? config::StatusBarPosition::Top : config::StatusBarPosition::Bottom;
    open(config, std::nullopt, {1000, 600});
    EXPECT_EQ(at("tab-bar").size.height, 30) << c.first_tab_x;
    EXPECT_EQ(at("tab#0").origin.x, c.first_tab_x) << c.drawer << c.status << c.status_top;
    EXPECT_EQ(drawn("menu-room"), c.first_tab_x == 34);
    EXPECT_EQ(at("app-menu-button"), (ui::Bounds{{6, 4}, {22, 22}}));
    with_root([](Zelta&, ui::Window& w, Zelta::Cx&) { w.close(); });
    t_.run_until_idle();
  }
}

TEST_F(ChromeTest, TitleGoesToTheWindowOnlyWhenItChanges) {
  open(bare_window());
  t_.draw(window_.id());
  const auto& platform = t_.platform_window(window_.id());
  const std::uint64_t sets = platform.title_sets();
  EXPECT_EQ(platform.title(), pane(focused()).title);
  for (int i = 0; i < 3; ++i) {
    with_root([](Zelta&, ui::Window&, Zelta::Cx& cx) { cx.notify(); });
    t_.draw(window_.id());
  }
  EXPECT_EQ(platform.title_sets(), sets);
  root().pane(focused())->update(t_.app(), [](terminal::TerminalPane& p, auto& pcx) {
    p.title = "vim notes.md";
    pcx.notify();
  });
  t_.draw(window_.id());
  EXPECT_EQ(platform.title(), "vim notes.md");
  EXPECT_EQ(platform.title_sets(), sets + 1);
  // Task bars show the title: a direction override is written out there,
  // as the lists write it, instead of turning the rest around.
  root().pane(focused())->update(t_.app(), [](terminal::TerminalPane& p, auto& pcx) {
    p.title = "EVIL\u202Etxt.exe";
    pcx.notify();
  });
  t_.draw(window_.id());
  EXPECT_EQ(platform.title(), "EVIL<U+202E>txt.exe");
}

TEST_F(ChromeTest, TabPressesSelectCloseAddAndDragReorders) {
  config::Config config;
  config.tree.open_on_startup = false;
  open(config, std::nullopt, {1200, 600});
  new_tabs(3);  // four tabs, the last active
  ASSERT_EQ(tab_count(), 4u);
  const auto& tabs = [&]() -> const std::vector<Tab>& { return root().workspaces()[0].tabs; };
  const PaneId first = tabs()[0].focused, second = tabs()[1].focused, third = tabs()[2].focused;

  t_.click_on(window_.id(), "tab#0");
  EXPECT_EQ(active_tab_index(), 0u);
  EXPECT_TRUE(window().is_focused(pane(first).focus.id()));

  // The × of an inactive tab closes it without selecting it.
  t_.click_on(window_.id(), "tab-close#2");
  ASSERT_EQ(tab_count(), 3u);
  EXPECT_EQ(active_tab_index(), 0u);
  EXPECT_FALSE(root().find_pane(third).has_value());

  t_.click_on(window_.id(), "tab-add");
  EXPECT_EQ(tab_count(), 4u);
  EXPECT_EQ(active_tab_index(), 3u);

  // Dragging tab 0 onto tab 2 moves it there, still active; dropping on
  // "+" changes nothing.
  t_.draw(window_.id());
  t_.simulate_drag(window_.id(), centre("tab#0"), centre("tab#2"), 6);
  EXPECT_EQ(tabs()[2].focused, first);
  EXPECT_EQ(tabs()[0].focused, second);
  EXPECT_EQ(active_tab_index(), 2u);
  t_.draw(window_.id());
  t_.simulate_drag(window_.id(), centre("tab#2"), centre("tab-add"), 6);
  EXPECT_EQ(tabs()[2].focused, first);
}

// A tab is named as the status bar names it (its program, else its
// directory), not by the title its program sets for the window.
TEST_F(ChromeTest, ATabIsLabelledByItsProgramElseItsDirectory) {
  config::Config config;
  config.tree.open_on_startup = false;
  open(config, std::nullopt, {1200, 600});
  auto label = [&] {
    t_.draw(window_.id());
    const ui::Bounds tab = at("tab#0");
    std::vector<std::string> out;
    for (const auto& e : t_.elements(window_.id())) {
      const float x = e.bounds.origin.x + 1, y = e.bounds.origin.y + e.bounds.size.height / 2;
      if (e.id.empty() && !e.text.empty() && x >= tab.origin.x && x < tab.origin.x + tab.size.width &&
          y >= tab.origin.y && y < tab.origin.y + tab.size.height)
        out.push_back(e.text);
    }
    return out;
  };
  root().pane(focused())->update(t_.app(), [&](terminal::TerminalPane& p, auto&) {
    p.title = "user@host: ~/notes";
    p.foreground = os::ForegroundProcess{"zsh", std::nullopt};
    p.cwd = (home() / "notes").string();
  });
  EXPECT_EQ(label(), (std::vector<std::string>{"1", "notes", "\u00d7"}));
  root().pane(focused())->update(t_.app(),
                                 [&](terminal::TerminalPane& p, auto&) { p.foreground = os::ForegroundProcess{"vim", std::nullopt}; });
  EXPECT_EQ(label(), (std::vector<std::string>{"1", "vim", "\u00d7"}));
}

// A tab's title stays on one line. A crowded bar squeezes its tabs, and a
// title wrapped at its spaces, "my" over "tab", spilling out of the 30-px
// bar; now it is cut with an ellipsis. A title with room was cut too: the
// box laid out from its width came back a float rounding narrower
// (21.599998 px for 21.6), and "cat" showed as "c…". Measured with the
// built-in fonts, whose advances are not whole pixels.
TEST_F(ChromeTest, TabTitlesStayOnOneLineCutOnlyWhenTheyDoNotFit) {
  use_builtin_fonts();
  config::Config config;
  config.tree.open_on_startup = true;
  open(config, std::nullopt, {1200, 600});
  const auto rename_first = [&](std::string_view name) {
    with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.open_rename_tab_prompt(0, w, cx); });
    t_.simulate_keystrokes(window_.id(), "backspace backspace backspace backspace backspace backspace");
    t_.simulate_input(window_.id(), name);
    with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.confirm_overlay(w, cx); });
    t_.draw(window_.id());
  };
  // The texts inside tab i but its number and its ×.
  const auto titles = [&](std::size_t i) {
    const ui::Bounds tab = at("tab#" + std::to_string(i));
    std::vector<ui::ElementRecord> out;
    for (const auto& e : t_.elements(window_.id())) {
      const float x = e.bounds.origin.x + 1, y = e.bounds.origin.y + e.bounds.size.height / 2;
      if (e.id.empty() && e.text != std::to_string(i + 1) && e.text != "\u00d7" && x >= tab.origin.x &&
          x < tab.origin.x + tab.size.width && y >= tab.origin.y && y < tab.origin.y + tab.size.height)
        out.push_back(e);
    }
    return out;
  };
  for (const std::string_view name : {"cat", "vim", "my tab"}) {
    rename_first(name);
    ASSERT_EQ(root().workspaces()[0].tabs[0].title, name);
    const auto shown = titles(0);
    ASSERT_EQ(shown.size(), 1u) << name;
    EXPECT_EQ(shown[0].text, name);
  }

  new_tabs(14);
  t_.draw(window_.id());
  const ui::Bounds bar = at("tab-bar");
  for (std::size_t i = 0; i < tab_count(); ++i) {
    SCOPED_TRACE(i);
    if (at("tab#" + std::to_string(i)).origin.x >= bar.origin.x + bar.size.width) break;  // cut off whole
    const float line = at("tab-close#" + std::to_string(i)).size.height;
    const auto shown = titles(i);
    ASSERT_EQ(shown.size(), 1u);
    const ui::Bounds b = shown[0].bounds;
    EXPECT_EQ(b.size.height, line) << shown[0].text;
    EXPECT_GE(b.origin.y, bar.origin.y);
    EXPECT_LE(b.origin.y + b.size.height, bar.origin.y + bar.size.height);
    if (i == 0) {
      const std::string_view text = shown[0].text;
      ASSERT_TRUE(text.ends_with("\u2026")) << text;
      EXPECT_TRUE(std::string_view("my tab").starts_with(text.substr(0, text.size() - 3))) << text;
    }
  }

  // Fifteen titles squeezed alike were all a lone "…", the active tab's
  // too: it keeps its title whichever tab it is, and every tab and the "+"
  // stay in the bar (the drawer closed, there is room for one title).
  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) {
    auto& tabs = const_cast<std::vector<Tab>&>(r.workspaces()[0].tabs);
    for (std::size_t i = 0; i < tabs.size(); ++i) tabs[i].title = "project-" + std::to_string(i + 1);
    r.toggle_drawer(w, cx);
  });
  const auto active_is_named_and_all_fit = [&](std::size_t active) {
    SCOPED_TRACE(active);
    with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.select_tab(active, w, cx); });
    t_.draw(window_.id());
    for (std::size_t i = 0; i < tab_count(); ++i) {
      const auto shown = titles(i);
      if (i == active) {
        // (A clipped sliver's own texts reach into the tab after it.)
        const std::string name = "project-" + std::to_string(i + 1);
        EXPECT_EQ(std::ranges::count_if(shown, [&](const auto& e) { return e.text == name; }), 1);
      } else if (!shown.empty()) {
        EXPECT_TRUE(shown[0].text.ends_with("\u2026")) << i << " " << shown[0].text;
      }
    }
    const ui::Bounds add = at("tab-add"), wide_bar = at("tab-bar");
    EXPECT_LE(add.origin.x + add.size.width, wide_bar.origin.x + wide_bar.size.width + 0.5f);
  };
  active_is_named_and_all_fit(tab_count() - 1);
  active_is_named_and_all_fit(2);
  // Forty tabs: the others are slivers, still in the bar to be clicked.
  new_tabs(25);
  with_root([](Zelta& r, ui::Window&, Zelta::Cx&) {
    auto& tabs = const_cast<std::vector<Tab>&>(r.workspaces()[0].tabs);
    for (std::size_t i = 0; i < tabs.size(); ++i) tabs[i].title = "project-" + std::to_string(i + 1);
  });
  active_is_named_and_all_fit(30);
  const ui::Bounds wide_bar = at("tab-bar");
  EXPECT_LT(at("tab#39").origin.x, wide_bar.origin.x + wide_bar.size.width);
}

// A squeezed tab kept its padding and border, so its box reached over the
// tabs after it and a click on one tab's strip selected, or with its ×
// closed, another; and the active tab, which keeps its width, pushed the
// "+" out of a narrow bar.
TEST_F(ChromeTest, CrowdedTabsNeverOverlapAndAClickSelectsTheTabUnderIt) {
  use_builtin_fonts();
  config::Config config;
  config.tree.open_on_startup = true;
  config.tabs.show_numbers = false;
  open(config, std::nullopt, {1000, 600});
  new_tabs(39);
  t_.draw(window_.id());
  const ui::Bounds bar = at("tab-bar");
  const auto right = [](const ui::Bounds& b) { return b.origin.x + b.size.width; };
  for (std::size_t i = 0; i + 1 < tab_count(); ++i) {
    const ui::Bounds tab = at("tab#" + std::to_string(i));
    EXPECT_LE(right(tab), at("tab#" + std::to_string(i + 1)).origin.x + 0.01f) << i;
  }
  EXPECT_LE(right(at("tab#" + std::to_string(tab_count() - 1))), at("tab-add").origin.x + 0.01f);
  EXPECT_LE(right(at("tab-add")), right(bar) + 0.5f);
  for (const std::size_t i : {5u, 6u, 0u}) {
    t_.simulate_click(window_.id(), centre("tab#" + std::to_string(i)));
    EXPECT_EQ(active_tab_index(), i);
    EXPECT_EQ(tab_count(), 40u) << "nothing closed";
  }
}

// A long active title in a narrow bar: cut with "…" inside it, the "+" in
// view after it.
TEST_F(ChromeTest, TheActiveTabGivesWayInABarNarrowerThanItsTitle) {
  use_builtin_fonts();
  config::Config config;
  config.tree.open_on_startup = true;
  open(config, std::nullopt, {400, 600});
  new_tabs(2);
  with_root([](Zelta& r, ui::Window&, Zelta::Cx&) {
    auto& tabs = const_cast<std::vector<Tab>&>(r.workspaces()[0].tabs);
    tabs[2].title = std::string(60, 'w');
  });
  t_.draw(window_.id());
  const ui::Bounds bar = at("tab-bar"), active = at("tab#2"), add = at("tab-add");
  EXPECT_LE(active.origin.x + active.size.width, add.origin.x + 0.01f);
  EXPECT_LE(add.origin.x + add.size.width, bar.origin.x + bar.size.width + 0.5f);
  bool cut = false;
  for (const auto& e : t_.elements(window_.id()))
    cut = cut || (e.text.starts_with("www") && e.text.ends_with("\u2026"));
  EXPECT_TRUE(cut);
}

// Tabs squeezed behind a long active title: the slivers shrank to a few
// pixels, their number and divider clipped away, and in a bar narrower
// than the active title they took no width at all. Each keeps its number
// in view, inside the bar, and a click on it selects it.
TEST_F(ChromeTest, SqueezedTabsStayNumberedSliversInANarrowBar) {
  use_builtin_fonts();
  config::Config config;
  config.tree.open_on_startup = true;
  open(config, std::nullopt, {900, 600});
  new_tabs(7);
  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) {
    auto& tabs = const_cast<std::vector<Tab>&>(r.workspaces()[0].tabs);
    for (std::size_t i = 0; i < tabs.size(); ++i)
      tabs[i].title = "a very long tab title number " + std::to_string(i + 1) + " with extra words";
    r.select_tab(3, w, cx);
  });
  for (const float width : {900.0f, 760.0f, 520.0f, 420.0f}) {
    SCOPED_TRACE(width);
    t_.platform_window(window_.id()).set_bounds(ui::Bounds{{0, 0}, {width, 600}}, 1);
    t_.run_until_idle();
    t_.draw(window_.id());
    const ui::Bounds bar = at("tab-bar");
    for (std::size_t i = 0; i < tab_count(); ++i) {
      SCOPED_TRACE(i);
      const ui::Bounds tab = at("tab#" + std::to_string(i)), number = at("tab-number#" + std::to_string(i));
      EXPECT_GE(number.origin.x, tab.origin.x);
      EXPECT_LE(number.origin.x + number.size.width, tab.origin.x + tab.size.width);
      EXPECT_LE(tab.origin.x + tab.size.width, bar.origin.x + bar.size.width);
    }
    t_.simulate_click(window_.id(), centre("tab#6"));
    EXPECT_EQ(active_tab_index(), 6u);
    with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.select_tab(3, w, cx); });
  }
}

// In a narrow window the expanded menu's items, with their key hints, ran
// past the window's right edge and were cut there.
TEST_F(ChromeTest, TheMenuStaysInsideANarrowWindow) {
  use_builtin_fonts();
  config::Config config;
  config.tree.open_on_startup = false;
  open(config, std::nullopt, {400, 500});
  t_.click_on(window_.id(), "app-menu-button");
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    t_.simulate_mouse_move(window_.id(), centre("app-menu-heading#" + std::to_string(k)));
    ASSERT_EQ(root().open_app_menu(), std::optional<std::size_t>(k));
    EXPECT_LE(at("app-menu").origin.x + at("app-menu").size.width, 400);
    for (const auto& e : t_.elements(window_.id())) {
      if (e.id.find("app-menu-item#") != std::string::npos) {
        EXPECT_LE(e.bounds.origin.x + e.bounds.size.width, 400) << e.id;
      }
    }
  }
}

// The open menu covers what lies below it: the pointer on it, off its
// rows, reached the tab under it (its hand cursor, its hover) and raised
// the tooltips of the drawer's rows under it.
TEST_F(ChromeTest, TheOpenMenuCoversWhatIsBelowIt) {
  config::Config config;
  config.tree.open_on_startup = false;
  config.status_bar.enabled = true;
  config.status_bar.position = config::StatusBarPosition::Top;
  open(config, std::nullopt, {1200, 700});
  new_tabs(3);
  t_.click_on(window_.id(), "app-menu-button");
  // The items column's top padding, over the tab bar.
  const ui::Point on_menu{at("app-menu-items").origin.x + 40, at("app-menu").origin.y + 2};
  const ui::Bounds tabs = at("tab-bar");
  ASSERT_GE(on_menu.y, tabs.origin.y);
  ASSERT_LT(on_menu.y, tabs.origin.y + tabs.size.height);
  t_.simulate_mouse_move(window_.id(), on_menu);
  EXPECT_EQ(window().cursor_style(), ui::CursorStyle::Arrow);
}

TEST_F(ChromeTest, MenuOpensSwitchesOnHoverRunsItemsAndItsBackdropSwallowsPresses) {
  config::Config config;
  config.tree.open_on_startup = false;
  open(config, std::nullopt, {1200, 700});
  new_tabs(1);
  t_.click_on(window_.id(), "app-menu-button");
  EXPECT_EQ(root().open_app_menu(), std::optional<std::size_t>(0));
  EXPECT_TRUE(drawn("app-menu-heading#5"));

  t_.simulate_mouse_move(window_.id(), centre("app-menu-heading#1"));
  EXPECT_EQ(root().open_app_menu(), std::optional<std::size_t>(1));
  // File: New Tab carries its key hint; the separators count in the ids.
  const auto texts = t_.texts(window_.id());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Ctrl+Shift+T"), texts.end());
  EXPECT_TRUE(drawn("app-menu-item#104"));
  EXPECT_FALSE(drawn("app-menu-item#103"));

  t_.click_on(window_.id(), "app-menu-item#100");
  EXPECT_FALSE(root().open_app_menu());
  EXPECT_EQ(tab_count(), 3u);

  // A press beside the popup, even on a tab, only closes the menu.
  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.run_app_menu_item(zelta::ShowAppMenu{}, w, cx); });
  t_.run_until_idle();
  ASSERT_EQ(root().open_app_menu(), std::optional<std::size_t>(0));
  const ui::Point tab0 = centre("tab#0");
  t_.simulate_click(window_.id(), tab0, ui::MouseButton::Right);
  EXPECT_FALSE(root().open_app_menu());
  with_root([](Zelta& r, ui::Window&, Zelta::Cx& cx) { r.toggle_app_menu(cx); });
  t_.simulate_click(window_.id(), tab0);
  EXPECT_FALSE(root().open_app_menu());
  EXPECT_EQ(active_tab_index(), 2u);
}

// Escape with the app menu open went to the focused view as if there were no
// menu: a terminal sent ESC to its program, the drawer handed the focus to
// the pane, and the menu stayed open.
TEST_F(ChromeTest, EscapeClosesTheAppMenuAndNoKeyGoesOnWhileItIsOpen) {
  config::Config config;
  config.shell.integration = false;
  config.keymap.root["ctrl-alt-m"] = "app::menu";
  // Keys of the menu's toggle that the pane's own table gives another action.
  config.keymap.root["ctrl-alt-n"] = "app::menu";
  config.keymap.terminal["ctrl-alt-n"] = "tab::new";
  open(config, std::nullopt, {1200, 700},
       std::vector<std::string>{"/bin/sh", "-c", "stty raw -echo; exec cat > typed.out"});
  keymap::install_key_bindings(t_, keymap::resolve_keymap(config.keymap));
  const PaneId pane_id = focused();
  const ui::FocusId pane_focus = pane(pane_id).focus.id();
  const ui::FocusId tree_focus = root().tree_focus().id();
  for (const ui::FocusId where : {pane_focus, tree_focus}) {
    SCOPED_TRACE(where == pane_focus ? "pane" : "drawer");
    with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) {
      if (where == tree_focus)
        w.focus(r.tree_focus());
      else
        r.focus_pane(pane_id, w, cx);
    });
    t_.draw(window_.id());
    t_.click_on(window_.id(), "app-menu-button");
    ASSERT_TRUE(root().open_app_menu());
    t_.simulate_keystrokes(window_.id(), "escape");
    EXPECT_FALSE(root().open_app_menu());
    EXPECT_TRUE(window().is_focused(where));
  }
  // Nor any other key while the menu is open: the menu has no keys of its
  // own, and Up then Enter ran the shell's last command again behind it.
  with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.focus_pane(pane_id, w, cx); });
  t_.draw(window_.id());
  t_.click_on(window_.id(), "app-menu-button");
  t_.simulate_keystrokes(window_.id(), "up enter ctrl-w y");
  t_.simulate_input(window_.id(), "typed");
  EXPECT_TRUE(root().open_app_menu());
  t_.simulate_keystrokes(window_.id(), "escape");
  ASSERT_FALSE(root().open_app_menu());
  // Nor a bound chord: it went past the menu to the bindings, and
  // Ctrl+Shift+T opened a tab, Ctrl+Shift+P the palette, behind it. The
  // keys bound to the menu's own toggle close it.
  t_.click_on(window_.id(), "app-menu-button");
  t_.simulate_keystrokes(window_.id(), "ctrl-shift-t ctrl-shift-p ctrl-w v");
  EXPECT_EQ(tab_count(), 1u);
  EXPECT_FALSE(root().overlay());
  EXPECT_EQ(panes::leaves_in_order(root().active_tab().layout).size(), 1u);
  t_.simulate_keystrokes(window_.id(), "ctrl-alt-m");
  EXPECT_FALSE(root().open_app_menu());
  // Keys that run something else where the keys are: they passed because
  // some table bound them to the menu, and a tab opened behind it.
  t_.click_on(window_.id(), "app-menu-button");
  t_.simulate_keystrokes(window_.id(), "ctrl-alt-n");
  EXPECT_EQ(tab_count(), 1u);
  EXPECT_TRUE(root().open_app_menu());
  t_.simulate_keystrokes(window_.id(), "escape");
  // The program saw none of it: the first byte it reads is what is typed now.
  t_.simulate_input(window_.id(), "x");
  EXPECT_TRUE(t_.run_until([&] { return !read_text(home() / "typed.out").empty(); }));
  EXPECT_EQ(read_text(home() / "typed.out"), "x");
}

TEST_F(ChromeTest, WorkspaceMenuStaysInsideAndPinsTheWorkspace) {
  open(bare_window(), std::nullopt, {800, 600});
  with_root([](Zelta& r, ui::Window&, Zelta::Cx& cx) { r.open_workspace_menu(0, {1000, 40}, cx); });
  EXPECT_EQ(at("ws-menu").origin, (ui::Point{592, 40}));
  t_.click_on(window_.id(), "ws-menu-pin");
  EXPECT_FALSE(root().workspace_menu());
  EXPECT_TRUE(root().workspaces()[0].pinned);
  EXPECT_NE(read_text(*workspaces_json_path()).find("workspace 1"), std::string::npos);

  // A stale index draws nothing, and the field stays until something closes it.
  with_root([](Zelta& r, ui::Window&, Zelta::Cx& cx) { r.open_workspace_menu(7, {10, 10}, cx); });
  t_.draw(window_.id());
  EXPECT_FALSE(drawn("ws-menu"));
  EXPECT_TRUE(root().workspace_menu());
}

// "Edit Startup Commands…" wrapped onto two lines in the 200 px card in a
// monospace font whose advance is 0.6 em: 166 px are left for the label,
// which needs 171.6 px at 13 px. The card is drawn in the root's font, not
// in the window's base text style that the root renders in.
TEST_F(ChromeTest, WorkspaceMenuFitsItsLongestLabelOnOneLineInTheRootsFont) {
  t_.app().set_text_shaper(std::make_unique<zelta::test::FamilyShaper>("Wide Mono"));
  config::Config config = bare_window();
  config.font.family = {"Wide Mono"};
  open(config, std::nullopt, {800, 600});
  with_root([](Zelta& r, ui::Window&, Zelta::Cx& cx) { r.open_workspace_menu(0, {1000, 40}, cx); });
  const ui::Bounds card = at("ws-menu");
  EXPECT_EQ(card.size.width, 206);
  EXPECT_EQ(card.origin.x + card.size.width, 800 - ui::context_menu_edge_px);
  const std::string label = "Edit Startup Commands\u2026";
  const ui::Bounds row = at("ws-menu-startup");
  bool seen = false;
  for (const ui::ElementRecord& e : t_.elements(window_.id())) {
    if (!e.id.empty() || e.text != label) continue;
    seen = true;
    // 22 characters at 0.6 em; laid-out text widths are rounded up to 1/64 px.
    EXPECT_NEAR(e.bounds.size.width, 0.6f * ui::context_menu_text_px * 22, 1.0f / 64);
    EXPECT_FLOAT_EQ(e.bounds.size.height, ui::context_menu_text_px * ui::TextStyle{}.line_height_factor);
    EXPECT_LE(e.bounds.origin.x + e.bounds.size.width, row.origin.x + row.size.width);
  }
  EXPECT_TRUE(seen);
}

TEST_F(ChromeTest, DrawerEdgeDragsClampsAndADoublePressForgetsTheWidth) {
  config::Config config;
  open(config, std::nullopt, {1000, 600});
  const ui::Point edge = centre("drawer-resize");
  t_.simulate_drag(window_.id(), edge, {100, edge.y});
  EXPECT_EQ(root().drawer_width(), std::optional<float>(160));
  EXPECT_EQ(at("drawer").size.width, 160);
  EXPECT_FALSE(root().drawer_dragging());
  EXPECT_NE(read_text(cache() / "window.txt").find(" 160"), std::string::npos);
  t_.simulate_click(window_.id(), centre("drawer-resize"), ui::MouseButton::Left, {}, 2);
  EXPECT_FALSE(root().drawer_width());
  EXPECT_EQ(at("drawer").size.width, 280);
  // The handle lies over the tree's edge and the pane's: its presses reach
  // neither, and the keys stay in the pane.
  EXPECT_TRUE(window().is_focused(pane(focused()).focus.id()));
  EXPECT_FALSE(root().file_tree().focus.is_focused(window()));
}

// The border takes the accent of the first [[ssh.hosts]] pattern the host
// matches, as the status bar's pill does.
TEST_F(ChromeTest, AnSshSessionBordersItsPaneInTheAccentOfTheMatchingPattern) {
  config::Config config = bare_window();
  config.ssh.hosts = {{"db-?", "#00ff00"}, {"PROD-*", "#ff8800"}};
  open(config);
  auto border_at = [&](ui::Bounds b) -> std::optional<ui::Hsla> {
    for (const ui::Quad& q : t_.scene(window_.id()).quads)
      if (q.bounds == b && q.border_widths.top > 0) return q.border_color;
    return std::nullopt;
  };
  for (const auto& [host, accent] : {std::pair{"prod-web", "#ff8800"}, std::pair{"db-1", "#00ff00"}}) {
    root().pane(focused())->update(t_.app(), [&](terminal::TerminalPane& p, auto& pcx) {
      p.foreground = os::ForegroundProcess{"ssh", std::string(host)};
      pcx.notify();
    });
    t_.draw(window_.id());
    const auto want = config::parse_color(accent);
    ASSERT_TRUE(want);
    EXPECT_EQ(border_at(at("pane#" + std::to_string(static_cast<std::size_t>(focused())))), std::optional(*want))
        << host;
  }
}

TEST_F(ChromeTest, AnInactiveWindowIsVeiled) {
  config::Config config = bare_window();
  config.window.inactive_window_opacity = 0.02f;
  open(config);
  t_.platform_window(window_.id()).set_active(false);
  t_.run_until_idle();
  t_.draw(window_.id());
  ASSERT_TRUE(drawn("veil"));
  EXPECT_FLOAT_EQ(t_.scene(window_.id()).quads.back().background.a, 0.95f);
}

// How far one drag moved the left edge of the pane after the divider.
class DividerTest : public ChromeTest {
 protected:
  // On the 1-px line after the pane, half-way along it.
  ui::Point right_of(PaneId id) {
    const ui::Bounds b = at("pane#" + std::to_string(id));
    return {b.right() + 0.5f, b.origin.y + b.size.height / 2};
  }
  ui::Point below(PaneId id) {
    const ui::Bounds b = at("pane#" + std::to_string(id));
    return {b.origin.x + b.size.width / 2, b.bottom() + 0.5f};
  }
  float width_of(PaneId id) { return at("pane#" + std::to_string(id)).size.width; }
  float height_of(PaneId id) { return at("pane#" + std::to_string(id)).size.height; }
};

TEST_F(DividerTest, DragFollowsThePointerAndComingBackRestoresTheRatiosExactly) {
  open(bare_window(), std::nullopt, {1000, 600});
  const PaneId left = focused();
  split(panes::Right);
  t_.draw(window_.id());
  const std::vector<float> before = root().active_tab().layout.split()->ratios;
  const ui::Point grab = right_of(left);
  const float width = width_of(left);
  // The handle is centred on the line: 3 px either side of it.
  EXPECT_EQ(at("divider#0").left(), grab.x - 0.5f - 3);
  EXPECT_EQ(at("divider#0").size.width, 7);

  t_.simulate_mouse_move(window_.id(), grab);
  t_.simulate_mouse_down(window_.id(), grab);
  ASSERT_TRUE(root().divider_drag());
  t_.simulate_mouse_move(window_.id(), {grab.x + 200, grab.y}, ui::MouseButton::Left);
  t_.draw(window_.id());
  EXPECT_NEAR(width_of(left), width + 200, 1.0f);
  t_.simulate_mouse_move(window_.id(), {grab.x + 60, grab.y}, ui::MouseButton::Left);
  t_.simulate_mouse_move(window_.id(), grab, ui::MouseButton::Left);
  EXPECT_EQ(root().active_tab().layout.split()->ratios, before);
  const auto saves = root().workspace_saves();
  t_.simulate_mouse_up(window_.id(), grab);
  EXPECT_FALSE(root().divider_drag());
  EXPECT_EQ(root().workspace_saves(), saves + 1);
}

TEST_F(DividerTest, TheNeighbourStopsAtItsMinimumAndTheCapIsFortyFivePercent) {
  open(bare_window(), std::nullopt, {1000, 600});
  const PaneId left = focused();
  split(panes::Right);
  const PaneId middle = focused();
  split(panes::Right);
  t_.draw(window_.id());
  const std::vector<float> before = root().active_tab().layout.split()->ratios;
  const ui::Point grab = right_of(left);
  t_.simulate_drag(window_.id(), grab, {grab.x + 900, grab.y});
  const std::vector<float> after = root().active_tab().layout.split()->ratios;
  // The middle pane keeps 20 columns, its padding and its border; the last
  // is untouched.
  const terminal::GridLayout grid = *pane(left).grid_layout;
  const float keep = 2 * root().config()->window.padding.x_px() + 20 * grid.cell_width + 2;
  EXPECT_NEAR(width_of(middle), keep, 1.0f);
  EXPECT_FLOAT_EQ(after[2], before[2]);

  // In a short window three rows are more than 0.45 of a split: the cap holds.
  open(bare_window(), std::nullopt, {600, 70});
  const PaneId upper = focused();
  split(panes::Down);
  const PaneId lower = focused();
  t_.draw(window_.id());
  const ui::Point bar = below(upper);
  t_.simulate_drag(window_.id(), bar, {bar.x, 69});
  EXPECT_NEAR(root().active_tab().layout.split()->ratios[1], 0.45f, 1e-4f)
      << root().active_tab().layout.split()->ratios[0];
  EXPECT_GT(height_of(lower), 25);
}

TEST_F(DividerTest, InertUnderAnOverlayOrAMenuAndBeforeThePaneIsDrawn) {
  open(bare_window(), std::nullopt, {1000, 600});
  split(panes::Left);
  // The new pane before the divider is not drawn yet: the press finds no
  // bounds and does nothing.
  with_root([](Zelta& r, ui::Window&, Zelta::Cx& cx) {
    r.press_divider({}, 0, panes::Axis::Horizontal, {500, 300}, cx);
  });
  EXPECT_FALSE(root().divider_drag());
  t_.draw(window_.id());
  EXPECT_TRUE(drawn("divider#0"));
  with_root([](Zelta& r, ui::Window&, Zelta::Cx& cx) { r.toggle_app_menu(cx); });
  t_.draw(window_.id());
  EXPECT_FALSE(drawn("divider#0"));
  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) {
    r.close_app_menu(cx);
    r.open_about(w, cx);
  });
  t_.draw(window_.id());
  EXPECT_FALSE(drawn("divider#0"));
}

// Issue 29: the reach of a divider was measured by the first pane of the
// child before it; with that child split again along the same axis the
// divider ran ahead of the pointer by the other panes' share.
TEST_F(DividerTest, ANestedSplitOfTheSameAxisFollowsThePointer) {
  open(bare_window(), std::nullopt, {1200, 600});
  const PaneId a = focused();
  split(panes::Right);
  const PaneId z = focused();
  with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.focus_pane(a, w, cx); });
  split(panes::Down);
  split(panes::Right);
  // Closing a leaves a horizontal split first inside the root's horizontal
  // split.
  with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.close_pane(a, w, cx); });
  const auto& layout = root().active_tab().layout;
  ASSERT_EQ(layout.split()->children.size(), 2u);
  ASSERT_NE(layout.split()->children[0].split(), nullptr);
  ASSERT_EQ(layout.split()->children[0].split()->axis, panes::Axis::Horizontal);
  t_.draw(window_.id());
  const float width = width_of(z);
  const ui::Point grab = {at("pane#" + std::to_string(z)).left() - 0.5f, 300};
  t_.simulate_drag(window_.id(), grab, {grab.x + 150, grab.y});
  t_.draw(window_.id());
  EXPECT_NEAR(width_of(z), width - 150, 1.0f);
}

}  // namespace
}  // namespace zelta::app::test

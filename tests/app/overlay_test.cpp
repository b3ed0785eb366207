// The modal overlays: the selection's 12-row window, the footer key hints,
// and, on the headless back end, what each overlay draws and how keys,
// presses and drags change it, the theme picker's preview and its undoing,
// and the close-other-panes question.

#include <algorithm>

#include "app/logo.hpp"
#include "config/theme/presets.hpp"
#include "config/theme/theme.hpp"
#include "keymap/resolve/key_bindings.hpp"
#include "root_fixture.hpp"
#include "support/family_shaper.hpp"
#include "support/sprite_shaper.hpp"
#include "ui/system_text_shaper.hpp"
#include "ui/text/builtin_fonts.hpp"
#include "ui/text/text_system.hpp"

namespace zelta::app::test {
namespace {

using namespace overlays;

std::vector<PaletteItem> palette_items(std::size_t n) {
  static const std::vector<std::string> titles = [] {
    std::vector<std::string> t;
    for (int i = 0; i < 40; ++i) t.push_back("Item " + std::to_string(i));
    return t;
  }();
  std::vector<PaletteItem> items(n);
  for (std::size_t i = 0; i < n; ++i) {
    items[i].title = titles[i];
    items[i].category = "test";
  }
  return items;
}

// An overlay record opened from `focus`, every other field at its start.
template <class T>
T from(PaneId focus) {
  T overlay;
  overlay.restore_focus = focus;
  return overlay;
}

TEST(OverlaySelection, MovesWrapAndKeepTheTwelveRowWindow) {
  struct Case {
    const char* name;
    std::size_t rows, selected, scroll;
    int step;
    std::size_t want_selected, want_scroll;
  };
  const Case cases[] = {
      {"PreviousOnTheFirstOfThirtyGoesToTheLast", 30, 0, 0, -1, 29, 18},
      {"NextOnTheLastGoesBackToTheTop", 30, 29, 18, 1, 0, 0},
      {"NextPastTheWindowScrollsByOne", 20, 11, 0, 1, 12, 1},
      {"PreviousAboveTheWindowScrollsUp", 20, 5, 5, -1, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Palette palette = from<Palette>(1);
    palette.items = palette_items(c.rows);
    palette.selected = c.selected;
    palette.scroll = c.scroll;
    ModalOverlay o = palette;
    EXPECT_TRUE(move_selection(o, c.step));
    EXPECT_EQ(std::get<Palette>(o).selected, c.want_selected);
    EXPECT_EQ(std::get<Palette>(o).scroll, c.want_scroll);
  }

  ModalOverlay empty = History{};
  EXPECT_FALSE(move_selection(empty, 1));
  EXPECT_EQ(std::get<History>(empty).selected, 0u);
  ThemePicker last = from<ThemePicker>(1);
  last.selected = 24;
  last.scroll = 13;
  ModalOverlay picker = last;
  EXPECT_TRUE(move_selection(picker, 1));
  EXPECT_EQ(std::get<ThemePicker>(picker).selected, 0u);
  EXPECT_EQ(std::get<ThemePicker>(picker).scroll, 0u);
  ModalOverlay question = from<Confirm>(1);
  EXPECT_FALSE(move_selection(question, 1));
}

TEST(OverlayKeyHints, ListBoundActionsAndLeaveOutUnboundOnes) {
  const keymap::ResolvedKeymap defaults = keymap::resolve_keymap({});
  EXPECT_EQ(format_key_hints(defaults, finder_hints),
            "\u23ce open \u00b7 Ctrl+\u23ce insert path \u00b7 Alt+\u23ce reveal in tree \u00b7 ");

  config::KeymapConfig unbound;
  unbound.overlay["alt-enter"] = "";
  EXPECT_EQ(format_key_hints(keymap::resolve_keymap(unbound), finder_hints),
            "\u23ce open \u00b7 Ctrl+\u23ce insert path \u00b7 ");

  config::KeymapConfig none;
  none.replace_defaults = true;
  EXPECT_EQ(format_key_hints(keymap::resolve_keymap(none), history_hints), "");
}

TEST(OverlayLogo, TheEmbeddedPngDecodesTo256Square) {
  const ui::ImageHandle logo = load_logo();
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->width(), 256u);
  EXPECT_EQ(logo->height(), 256u);
}

class OverlayTest : public RootViewTest {
 protected:
  // The window with the bindings of its keymap installed, as main does.
  void open(config::Config config = {}, std::optional<std::string> error = std::nullopt,
            ui::Size size = {1280, 800}) {
    keymap::install_key_bindings(t_, keymap::resolve_keymap(config.keymap));
    RootViewTest::open(std::move(config), std::move(error), size);
  }
  void show(ModalOverlay overlay) {
    with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.show_overlay(std::move(overlay), w, cx); });
    t_.draw(window_.id());
  }
  template <class T>
  const T* open_as() {
    const auto& o = root().overlay();
    return o ? std::get_if<T>(&*o) : nullptr;
  }
  std::vector<std::string> texts() { return t_.texts(window_.id()); }
  bool shows(std::string_view text) {
    const auto all = texts();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  const ui::ElementRecord& text_record(std::string_view text) {
    for (const auto& e : t_.elements(window_.id()))
      if (e.text == text) return e;
    ADD_FAILURE() << "no text " << text;
    static ui::ElementRecord none;
    return none;
  }
  void keys(std::string_view k) {
    t_.simulate_keystrokes(window_.id(), k);
    t_.draw(window_.id());
  }
  bool pane_has_focus(PaneId id) { return window().is_focused(pane(id).focus.id()); }
};

TEST_F(OverlayTest, ThemePickerOpensOnTheCurrentPresetShowsTwelveAndFollowsThePointer) {
  config::Config config;
  config.colors.preset = std::string(config::PRESET_NAMES[19]);
  open(config);
  const PaneId p = focused();
  keys("ctrl-w shift-t");
  const auto* picker = open_as<ThemePicker>();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->selected, 19u);
  EXPECT_EQ(picker->scroll, 8u);
  EXPECT_TRUE(window().is_focused(root().overlay_focus().id()));
  for (std::size_t i = 0; i < config::PRESET_NAMES.size(); ++i)
    EXPECT_EQ(shows(config::PRESET_NAMES[i]), i >= 8 && i <= 19) << config::PRESET_NAMES[i];
  // Opening previews nothing.
  EXPECT_EQ(root().theme()->name, config::PRESET_NAMES[19]);

  // j and k move the list; other letters mean nothing here.
  keys("j");
  EXPECT_EQ(open_as<ThemePicker>()->selected, 20u);
  EXPECT_EQ(root().theme()->name, config::PRESET_NAMES[20]);
  t_.simulate_input(window_.id(), "xq");
  EXPECT_EQ(open_as<ThemePicker>()->selected, 20u);

  // The pointer over a row previews it; a press applies it.
  const ui::Bounds row = t_.element(window_.id(), "theme-list/#10").bounds;
  t_.simulate_mouse_move(window_.id(), {row.origin.x + 5, row.origin.y + 5});
  EXPECT_EQ(open_as<ThemePicker>()->selected, 10u);
  EXPECT_EQ(root().theme()->name, config::PRESET_NAMES[10]);
  t_.simulate_click(window_.id(), {row.origin.x + 5, row.origin.y + 5});
  EXPECT_EQ(root().overlay(), std::nullopt);
  EXPECT_EQ(root().theme()->name, config::PRESET_NAMES[10]);
  EXPECT_NE(read_text(config_file()).find(config::PRESET_NAMES[10]), std::string::npos);
  EXPECT_TRUE(pane_has_focus(p));

  keys("ctrl-w shift-t");
  keys("j");
  keys("escape");
  EXPECT_EQ(root().overlay(), std::nullopt);
  EXPECT_EQ(root().theme()->name, config::PRESET_NAMES[10]);
  EXPECT_TRUE(pane_has_focus(p));
}

TEST_F(OverlayTest, EveryWayOutOfThePickerButEnterBringsTheOldThemeBack) {
  open();
  split(panes::Right);
  const PaneId right = focused();
  const std::string before = root().theme()->name;
  struct Case {
    const char* name;
    std::function<void()> leave;
  };
  const Case cases[] = {
      {"Escape", [&] { keys("escape"); }},
      {"PressOnTheBackdrop", [&] { t_.simulate_click(window_.id(), {20, 780}); }},
      {"FocusLeaves", [&] { keys("ctrl-w h"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keys("ctrl-w shift-t");
    keys("down");
    EXPECT_NE(root().theme()->name, before);
    c.leave();
    t_.draw(window_.id());
    EXPECT_EQ(root().overlay(), std::nullopt);
    EXPECT_EQ(root().theme()->name, before);
    // The pane beside the panel repaints in the old background.
    for (const auto& [id, pane] : root().panes()) EXPECT_EQ(pane.read(t_.app()).theme->name, before);
    with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.focus_pane(right, w, cx); });
  }

  // Enter keeps the preview and writes it.
  keys("ctrl-w shift-t");
  keys("down");
  const std::string chosen = root().theme()->name;
  keys("enter");
  EXPECT_EQ(root().overlay(), std::nullopt);
  EXPECT_EQ(root().theme()->name, chosen);
  EXPECT_NE(read_text(config_file()).find("preset = \"" + chosen + "\""), std::string::npos);
}

TEST_F(OverlayTest, AnAppearanceSwitchLeavesThePickersPreviewAlone) {
  config::Config config;
  config.colors.follow_system = true;
  config.colors.preset_dark = "nord";
  config.colors.preset_light = "rose-pine-dawn";
  open(config);
  keys("ctrl-w shift-t");
  keys("down");
  const std::string preview = root().theme()->name;
  t_.platform_window(window_.id()).set_appearance(ui::Appearance::Light);
  t_.run_until_idle();
  EXPECT_FALSE(root().dark_appearance());
  EXPECT_EQ(root().theme()->name, preview);
}

// "Show App Menu" from the palette left the menu open through every later
// palette action, until Escape or a click.
TEST_F(OverlayTest, AnOverlayClosesTheMenusOpenBehindIt) {
  open();
  with_root([](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    root.toggle_app_menu(cx);
    root.open_workspace_menu(0, {40, 40}, cx);
    root.open_palette(w, cx);
  });
  t_.draw(window_.id());
  EXPECT_FALSE(root().open_app_menu().has_value());
  EXPECT_FALSE(root().workspace_menu().has_value());
}

TEST_F(OverlayTest, TheBackdropCancelsAndAPressInThePanelDoesNot) {
  for (const float opacity : {1.0f, 0.9f}) {
    SCOPED_TRACE(opacity);
    config::Config config;
    config.window.opacity = opacity;
    open(config, std::nullopt, {1000, 700});
    const PaneId p = focused();
    keys("ctrl-w shift-t");
    // The dimming quad covers the window, or is fully transparent.
    const auto& quads = t_.scene(window_.id()).quads;
    const auto veil = std::find_if(quads.begin(), quads.end(), [](const ui::Quad& q) {
      return q.bounds == ui::Bounds{{0, 0}, {1000, 700}} && q.background.l == 0 && q.background.a > 0;
    });
    EXPECT_EQ(veil != quads.end(), opacity == 1.0f);
    if (veil != quads.end()) {
      EXPECT_FLOAT_EQ(veil->background.a, 0.35f);
    }

    const ui::Bounds panel = t_.element(window_.id(), "overlay-panel").bounds;
    t_.simulate_click(window_.id(), {panel.origin.x + 4, panel.origin.y + panel.size.height - 4});
    EXPECT_NE(open_as<ThemePicker>(), nullptr);
    t_.simulate_click(window_.id(), {panel.origin.x - 20, panel.origin.y + 10});
    EXPECT_EQ(root().overlay(), std::nullopt);
    EXPECT_TRUE(pane_has_focus(p));
  }
}

TEST_F(OverlayTest, AboutShowsTheProgramAndIgnoresLetters) {
  open();
  // The logo is decoded when About first shows, not with every window.
  EXPECT_EQ(root().logo(), nullptr);
  const PaneId p = focused();
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.open_about(w, cx); });
  t_.draw(window_.id());
  for (const char* text : {"Zelta", "Version 0.8.2", "A native terminal for macOS and Linux", "zelta.dev",
                           "\u23ce / esc close"})
    EXPECT_TRUE(shows(text)) << text;
  EXPECT_EQ(t_.element(window_.id(), "overlay-panel").bounds.size.width, 340);
  EXPECT_EQ(t_.element(window_.id(), "about-logo").bounds.size, (ui::Size{96, 96}));
  t_.simulate_input(window_.id(), "y");
  EXPECT_NE(open_as<About>(), nullptr);
  keys("enter");
  EXPECT_EQ(root().overlay(), std::nullopt);
  EXPECT_TRUE(pane_has_focus(p));

  // The link closes the panel and opens the whole address.
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.open_about(w, cx); });
  t_.click_on(window_.id(), "about-website");
  EXPECT_EQ(root().overlay(), std::nullopt);
  EXPECT_EQ(t_.platform().opened_urls, std::vector<std::string>{"https://zelta.dev"});
}

// The panels kept their 80-px top and twelve rows whatever the window: in a
// short one the picker previewed a theme whose row was below the window's
// edge, the palette's selection went out of sight, and About showed its
// logo but not how to close it.
TEST_F(OverlayTest, InAShortWindowThePanelFitsAndTheSelectedRowShows) {
  open({}, std::nullopt, {1200, 800});
  for (const float height : {450.0f, 260.0f}) {
    SCOPED_TRACE(height);
    t_.platform_window(window_.id()).set_bounds(ui::Bounds{{0, 0}, {1200, height}}, 1);
    t_.run_until_idle();
    const auto expect_inside = [&](const ui::Bounds& b, std::string_view what) {
      EXPECT_GE(b.origin.y, 0) << what;
      EXPECT_LE(b.origin.y + b.size.height, height) << what;
      const ui::Bounds panel = t_.element(window_.id(), "overlay-panel").bounds;
      EXPECT_LE(panel.origin.y + panel.size.height, height);
    };

    keys("ctrl-w shift-t");
    for (int i = 0; i < 11; ++i) keys("down");
    const std::size_t theme = open_as<ThemePicker>()->selected;
    expect_inside(t_.element(window_.id(), "theme-list/#" + std::to_string(theme)).bounds, "picker row");
    keys("escape");

    Palette palette = from<Palette>(focused());
    palette.items = palette_items(30);
    show(palette);
    for (int i = 0; i < 6; ++i) keys("down");
    ASSERT_EQ(open_as<Palette>()->selected, 6u);
    expect_inside(t_.element(window_.id(), "palette-item#6").bounds, "palette row");
    expect_inside(text_record("\u2191\u2193 move \u00b7 \u23ce run \u00b7 esc close").bounds, "palette footer");
    keys("escape");

    with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.open_about(w, cx); });
    t_.draw(window_.id());
    expect_inside(text_record("\u23ce / esc close").bounds, "About footer");
    keys("escape");
  }
}

TEST_F(OverlayTest, CloseOtherPanesAsksWithThreeOthersAndSwallowsOtherKeys) {
  open();
  split(panes::Right);
  split(panes::Down);
  split(panes::Right);
  const PaneId kept = focused();
  keys("ctrl-w o");
  ASSERT_NE(open_as<Confirm>(), nullptr);
  EXPECT_TRUE(shows("Close the other 3 panes in this tab?"));
  EXPECT_TRUE(shows("y / \u23ce confirm \u00b7 n / esc cancel"));
  t_.simulate_input(window_.id(), "q");
  EXPECT_NE(open_as<Confirm>(), nullptr);
  t_.simulate_input(window_.id(), "n");
  EXPECT_EQ(root().overlay(), std::nullopt);
  EXPECT_EQ(leaves().size(), 4u);
  EXPECT_TRUE(pane_has_focus(kept));

  keys("ctrl-w o");
  t_.simulate_input(window_.id(), "y");
  EXPECT_EQ(root().overlay(), std::nullopt);
  EXPECT_EQ(leaves(), std::vector<PaneId>{kept});
  EXPECT_TRUE(pane_has_focus(kept));

  // One other pane closes without a question.
  split(panes::Down);
  keys("ctrl-w o");
  EXPECT_EQ(root().overlay(), std::nullopt);
  EXPECT_EQ(leaves().size(), 1u);
}

TEST_F(OverlayTest, ListsShowACountLineOnlyPastTwelveRows) {
  open();
  Palette palette = from<Palette>(focused());
  palette.items = palette_items(12);
  show(palette);
  EXPECT_TRUE(shows("Item 11"));
  EXPECT_FALSE(shows("1 of 12"));
  palette.items = palette_items(13);
  show(palette);
  EXPECT_TRUE(shows("1 of 13"));
  EXPECT_FALSE(shows("Item 12"));
  EXPECT_TRUE(shows("\u2191\u2193 move \u00b7 \u23ce run \u00b7 esc close"));
}

TEST_F(OverlayTest, HistoryShowsItsEmptyTextsAndStatusMarks) {
  open();
  show(from<History>(focused()));
  EXPECT_TRUE(shows("no commands yet \u2014 history fills in as the shell integration sees them run"));
  EXPECT_TRUE(shows("search commands you've run\u2026"));
  EXPECT_TRUE(shows("\u2191\u2193 move \u00b7 \u23ce insert at prompt \u00b7 Ctrl+\u23ce run \u00b7 esc close"));

  History history = from<History>(focused());
  history.entries = {{"make", std::nullopt, 0, Timestamp{3, 0}},
                     {"sleep 9", std::nullopt, 130, Timestamp{2, 0}},
                     {"vim", std::nullopt, std::nullopt, std::nullopt}};
  show(history);
  EXPECT_TRUE(shows("no matching command"));
  history.results = {{{}, 0, 0}, {{}, 1, 0}, {{}, 2, 0}};
  show(history);
  const auto all = texts();
  for (const char* mark : {"\u2713", "\u2717", "\u2022"}) EXPECT_TRUE(shows(mark)) << mark;
  const auto at = [&](std::string_view t) { return std::find(all.begin(), all.end(), t) - all.begin(); };
  EXPECT_LT(at("\u2713"), at("make"));
  EXPECT_LT(at("sleep 9"), at("\u2022"));
}

TEST_F(OverlayTest, FinderShowsIndexingThenItsFooterWithTheTruncationAndTheHintsLeft) {
  config::Config config;
  config.keymap.overlay["alt-enter"] = "";
  open(config);
  with_root([](Zelta& root, ui::Window&, Zelta::Cx&) { root.set_finder_index(std::nullopt, true); });
  show(from<FileFinder>(focused()));
  EXPECT_TRUE(shows("indexing\u2026"));
  EXPECT_TRUE(shows("/"));
  EXPECT_TRUE(shows("\u2191\u2193 move \u00b7 \u23ce open \u00b7 Ctrl+\u23ce insert path \u00b7 esc close"));

  with_root([](Zelta& root, ui::Window&, Zelta::Cx&) {
    root.set_finder_index(
        FinderIndex{"/srv/project", {}, std::make_shared<const std::vector<std::string>>(1, "a.txt"), true}, false);
  });
  show(from<FileFinder>(focused()));
  EXPECT_TRUE(shows("no matching file"));
  EXPECT_TRUE(shows("project/"));
  EXPECT_TRUE(shows("\u2191\u2193 move \u00b7 \u23ce open \u00b7 Ctrl+\u23ce insert path \u00b7 esc close"
                    " \u00b7 index truncated at 100000 files"));
}

// In a narrow finder a long path was cut at its end: the folders showed
// and the file's name, with the letters that matched, did not.
TEST_F(OverlayTest, ANarrowFinderKeepsTheFileNameAndCutsTheFolders) {
  open({}, std::nullopt, {420, 400});
  const std::string path =
      "src/a/very/deeply/nested/folder/structure/that/goes/on/some_rather_long_file_name_here.txt";
  with_root([&](Zelta& root, ui::Window&, Zelta::Cx&) {
    root.set_finder_index(
        FinderIndex{"/srv/project", {}, std::make_shared<const std::vector<std::string>>(1, path), false}, false);
  });
  FileFinder finder = from<FileFinder>(focused());
  finder.results.emplace_back();
  show(finder);
  const ui::Bounds row = t_.element(window_.id(), "finder-item#0").bounds;
  std::string shown;
  for (const auto& e : t_.elements(window_.id()))
    if (e.id.empty() && row.contains({e.bounds.origin.x + 1, e.bounds.origin.y + 1})) shown = e.text;
  EXPECT_TRUE(shown.starts_with("\u2026")) << shown;
  EXPECT_TRUE(shown.ends_with("/some_rather_long_file_name_here.txt")) << shown;
}

TEST_F(OverlayTest, TabCyclesTheStartupOnExitAndLeavesTheText) {
  open();
  StartupCommand prompt;
  prompt.input.text = "htop";
  prompt.input.cursor = 4;
  prompt.restore_focus = focused();
  show(prompt);
  EXPECT_TRUE(shows("on exit: shell"));
  const OnExit want[] = {OnExit::Close, OnExit::Restart, OnExit::Shell};
  for (const OnExit w : want) {
    keys("tab");
    EXPECT_EQ(open_as<StartupCommand>()->on_exit, w);
    EXPECT_EQ(open_as<StartupCommand>()->input.text, "htop");
  }
  keys("x");
  EXPECT_EQ(open_as<StartupCommand>()->input.text, "htopx");
}

TEST_F(OverlayTest, CutCopiesTheSelectionDeletesItAndRefreshes) {
  open();
  Palette palette = from<Palette>(focused());
  palette.query.text = "hello";
  palette.query.anchor = 0;
  palette.query.cursor = 2;
  // Rows the refresh replaces with the registry's matches.
  palette.items = palette_items(3);
  show(palette);
  auto refreshed = [&] {
    const Palette* open = open_as<Palette>();
    return !open->items.empty() && open->items.front().title != "Item 0";
  };
  t_.app().write_clipboard(ui::ClipboardItem::text("before"));
  keys("ctrl-shift-x");
  EXPECT_EQ(open_as<Palette>()->query.text, "llo");
  EXPECT_EQ(t_.app().read_clipboard()->joined_text(), "he");
  EXPECT_TRUE(refreshed());

  // Without a selection nothing is copied or cut, but the list refreshes.
  palette = *open_as<Palette>();
  palette.items = palette_items(3);
  show(palette);
  t_.app().write_clipboard(ui::ClipboardItem::text("kept"));
  keys("ctrl-shift-x");
  EXPECT_EQ(open_as<Palette>()->query.text, "llo");
  EXPECT_EQ(t_.app().read_clipboard()->joined_text(), "kept");
  EXPECT_TRUE(refreshed());

  // Select all, then paste in its place.
  keys("ctrl-shift-a");
  keys("ctrl-shift-v");
  EXPECT_EQ(open_as<Palette>()->query.text, "kept");
}

// Every key the query's field took refreshed the list, and a refresh puts
// the selection back on the first row: Left, Right, Home and End moved the
// selection there although the query had not changed, so Enter ran another
// row than the one chosen.
TEST_F(OverlayTest, CaretKeysLeaveTheSelectionAndAnEditResetsIt) {
  open();
  keys("ctrl-shift-p");
  t_.simulate_input(window_.id(), "ta");
  keys("down down");
  ASSERT_EQ(open_as<Palette>()->selected, 2u);
  for (const char* key : {"left", "home", "right", "end", "shift-left", "ctrl-left"}) {
    SCOPED_TRACE(key);
    keys(key);
    EXPECT_EQ(open_as<Palette>()->selected, 2u);
  }
  EXPECT_EQ(open_as<Palette>()->query.text, "ta");
  keys("end backspace");
  EXPECT_EQ(open_as<Palette>()->query.text, "t");
  EXPECT_EQ(open_as<Palette>()->selected, 0u);
}

// A matched title and a field with a selection are styled runs; they were
// drawn in the built-in font whatever the user had chosen, beside labels in
// the chosen one.
TEST_F(OverlayTest, MatchesAndASelectionAreDrawnInTheConfiguredFont) {
  t_.app().set_text_shaper(std::make_unique<zelta::test::FamilyShaper>("Wide Mono"));
  config::Config config;
  config.font.family = {"Wide Mono"};
  open(config);
  Palette palette = from<Palette>(focused());
  palette.query.text = "hello";
  palette.query.anchor = 0;
  palette.query.cursor = 3;
  palette.items = palette_items(2);
  palette.items[0].positions = {0, 2};
  show(palette);
  for (const std::string text : {"hello", "Item 0", "Item 1"}) {
    SCOPED_TRACE(text);
    const ui::Bounds b = text_record(text).bounds;
    // The wide family's advance is 0.6 em, the other one's 0.5.
    const float em = b.size.height / ui::TextStyle{}.line_height_factor;
    EXPECT_NEAR(b.size.width, 0.6f * em * static_cast<float>(text.size()), 0.05f);
  }
}

// The letters a query matched are part of the row's title, but were held
// only to the faint labels' ratio against the panel: "Tab" in "Go to Tab 1"
// read at 2.31 : 1 under rose-pine-dawn, and on the selected row, which is
// lighter or darker than the panel, at 2.09 : 1 under gruvbox-dark. Every
// glyph of a palette or finder row's title, matched or not, is measured
// against what it is painted on, the selected row's fill included.
// The picker's heading is wider than the picker in the chrome's own font
// and was cut to "… esc c…": it shows whole, on two lines.
TEST_F(OverlayTest, TheThemePickersHeadingShowsWhole) {
  auto text_system = std::make_shared<ui::TextSystem>();
  ui::register_builtin_fonts(*text_system);
  ui::use_text_system(t_.app(), text_system);
  open();
  keys("ctrl-w shift-t");
  ASSERT_NE(open_as<ThemePicker>(), nullptr);
  EXPECT_TRUE(shows("Select Theme \u2014 \u2191\u2193 preview, \u23ce apply, esc cancel"));
}

TEST_F(OverlayTest, MatchedLettersReadLikeTheRestOfTheTitleInEveryPreset) {
  t_.app().set_text_shaper(std::make_unique<zelta::test::SpriteShaper>());
  write_text(home() / "tab_notes.txt", "");
  write_text(home() / "docs/table.md", "");
  open(bare_window(), std::nullopt, {1000, 700});
  const std::pair<const char*, const char*> overlays[] = {{"ctrl-shift-p", "tab"}, {"ctrl-shift-o", "tab"}};
  for (const std::string_view name : config::PRESET_NAMES) {
    SCOPED_TRACE(name);
    with_root([&](Zelta& root, ui::Window&, Zelta::Cx& cx) {
      root.apply_config(std::make_shared<const config::Theme>(config::Theme::resolve({}, name)), cx);
    });
    for (const auto& [key, query] : overlays) {
      SCOPED_TRACE(key);
      keys(key);
      t_.run_until_idle();
      t_.simulate_input(window_.id(), query);
      t_.draw(window_.id());
      const ui::Scene& scene = t_.scene(window_.id());
      // A palette row writes its category, "›", the title and a key hint;
      // a finder row only the path.
      const bool palette = std::string_view(key) == "ctrl-shift-p";
      int titles = 0;
      for (std::size_t row = 0;; ++row) {
        const std::string id = (palette ? "palette-item#" : "finder-item#") + std::to_string(row);
        const auto& all = t_.elements(window_.id());
        const auto box = std::find_if(all.begin(), all.end(), [&](const ui::ElementRecord& e) {
          return e.id == id || e.id.ends_with("/" + id);
        });
        if (box == all.end()) break;
        std::vector<ui::ElementRecord> texts;
        for (const ui::ElementRecord& e : all)
          if (e.id.empty() && !e.text.empty() && zelta::test::contains(box->bounds, zelta::test::centre(e.bounds)))
            texts.push_back(e);
        ASSERT_GT(texts.size(), palette ? 2u : 0u) << id;
        const ui::ElementRecord& title = texts[palette ? 2 : 0];
        const std::optional<float> least = zelta::test::least_contrast(scene, title.bounds);
        ASSERT_TRUE(least) << title.text;
        EXPECT_GE(*least, config::text_contrast) << title.text << (row == 0 ? " (selected)" : "");
        ++titles;
      }
      EXPECT_GE(titles, 2);
      keys("escape");
    }
  }
}

TEST_F(OverlayTest, PointerPlacesTheCursorByCharacterAndDragsASelection) {
  open();
  Palette palette = from<Palette>(focused());
  palette.query.text = "p\u00e4d";
  palette.query.cursor = 3;
  show(palette);
  // Between the a-umlaut and the d: character 2, though it is byte 3.
  const ui::Bounds word = text_record("p\u00e4d").bounds;
  const float advance = word.size.width / 3;
  t_.simulate_click(window_.id(), {word.origin.x + 2 * advance + 1, word.origin.y + word.size.height / 2});
  EXPECT_EQ(open_as<Palette>()->query.cursor, 2u);
  EXPECT_EQ(open_as<Palette>()->query.anchor, std::nullopt);

  palette.query.text = "abcdef";
  palette.query.cursor = 6;
  show(palette);
  const ui::Bounds text = text_record("abcdef").bounds;
  const float y = text.origin.y + text.size.height / 2;
  t_.simulate_drag(window_.id(), {text.origin.x + text.size.width / 2, y}, {text.origin.x - 5, y});
  const LineEdit& query = open_as<Palette>()->query;
  EXPECT_EQ(query.cursor, 0u);
  EXPECT_EQ(query.anchor, 3u);
  EXPECT_EQ(query.selection_range(), (line_edit::ByteRange{0, 3}));

  // A click, then a shift-click, selects between the two; typing replaces it.
  t_.simulate_click(window_.id(), {text.origin.x + text.size.width / 6 + 1, y});
  EXPECT_EQ(open_as<Palette>()->query.cursor, 1u);
  t_.simulate_click(window_.id(), {text.origin.x + 4 * text.size.width / 6 + 1, y}, ui::MouseButton::Left,
                    ui::Modifiers{.shift = true});
  EXPECT_EQ(open_as<Palette>()->query.selection_range(), (line_edit::ByteRange{1, 4}));
  t_.simulate_input(window_.id(), "x");
  EXPECT_EQ(open_as<Palette>()->query.text, "axef");
}

// A right-to-left override, a zero-width space or a tab typed or pasted
// into a field drew as nothing there, where the lists write them out, so a
// command about to be stored or run could read as another. Every field
// draws through one path; the caret and a press count each written-out
// character as one character of the text.
TEST_F(OverlayTest, FieldsWriteOutInvisibleCharactersAndKeepTheCaretRight) {
  open();
  LineEdit edit;
  edit.text = "a\u202eb\u200b\t";
  edit.cursor = 2;  // after the override
  const std::string shown = "a<U+202E>b<U+200B>\u2409";
  constexpr float shown_characters = 19;
  Palette palette = from<Palette>(focused());
  palette.query = edit;
  History history = from<History>(focused());
  history.query = edit;
  FileFinder finder = from<FileFinder>(focused());
  finder.query = edit;
  Prompt prompt = from<Prompt>(focused());
  prompt.input = edit;
  StartupCommand startup = from<StartupCommand>(focused());
  startup.input = edit;
  StartupEditor editor = from<StartupEditor>(focused());
  editor.rows.push_back(StartupRow{edit, "tab 1", focused()});
  const std::pair<const char*, ModalOverlay> fields[] = {{"Palette", palette}, {"History", history},
                                                         {"Finder", finder},   {"Prompt", prompt},
                                                         {"Startup", startup}, {"StartupEditor", editor}};
  for (const auto& [name, overlay] : fields) {
    SCOPED_TRACE(name);
    show(overlay);
    const ui::Bounds text = text_record(shown).bounds;
    const float advance = text.size.width / shown_characters;
    const float y = text.origin.y + text.size.height / 2;
    std::vector<float> carets;
    for (const ui::Quad& q : t_.scene(window_.id()).quads)
      if (q.bounds.size.width == 1.5f && q.bounds.origin.y <= y && y <= q.bounds.origin.y + q.bounds.size.height)
        carets.push_back(q.bounds.origin.x - text.origin.x);
    ASSERT_EQ(carets.size(), 1u);
    EXPECT_NEAR(carets[0], 9 * advance, 0.5f) << "after the whole <U+202E>";

    // A press inside a written-out character lands at its nearer end.
    const std::pair<float, std::size_t> presses[] = {{3, 1}, {7, 2}, {12, 3}, {17.5f, 4}, {18.9f, 5}};
    for (const auto& [column, cursor] : presses) {
      t_.simulate_click(window_.id(), {text.origin.x + column * advance, y});
      const auto& o = root().overlay();
      ASSERT_TRUE(o);
      EXPECT_EQ(overlay_line_edit(*o)->cursor, cursor) << column;
      EXPECT_EQ(overlay_line_edit(*o)->text, edit.text);
    }
  }
}

// A query longer than the field, even one word without spaces, stays on
// one row inside the field with the caret in view: wrapped, a long paste
// pushed the palette past the window's bottom.
TEST_F(OverlayTest, ALongQueryStaysInsideTheField) {
  open();
  Palette short_query = from<Palette>(focused());
  short_query.query.text = "w";
  show(short_query);
  const float row = text_record("w").bounds.size.height;
  for (const std::string& query : {std::string(300, 'w'), "find " + std::string(300, 'w'),
                                   std::string(line_edit::max_text_bytes, 'w')}) {
    SCOPED_TRACE(query.size());
    Palette palette = from<Palette>(focused());
    palette.query.text = query;
    palette.query.cursor = query.size();
    show(palette);
    ui::Bounds field, panel;
    for (const auto& e : t_.elements(window_.id())) {
      if (e.id.ends_with("overlay-input")) field = e.bounds;
      if (e.id.ends_with("overlay-panel")) panel = e.bounds;
    }
    const ui::Bounds text = text_record(query).bounds;
    EXPECT_GT(field.size.width, 0);
    EXPECT_LE(text.origin.x + text.size.width, field.origin.x + field.size.width + 0.5f);
    EXPECT_LE(text.origin.y + text.size.height, field.origin.y + field.size.height + 0.5f);
    EXPECT_EQ(text.size.height, row) << "one row";
    EXPECT_LE(panel.origin.y + panel.size.height, t_.window(window_.id()).viewport_size().height);
    std::vector<float> carets;
    for (const ui::Quad& q : t_.scene(window_.id()).quads)
      if (q.bounds.size.width == ui::caret_width_px) carets.push_back(q.bounds.origin.x);
    ASSERT_EQ(carets.size(), 1u);
    EXPECT_GE(carets[0], field.origin.x);
    EXPECT_LE(carets[0] + ui::caret_width_px, field.origin.x + field.size.width + 0.5f);
  }
}

// Copy takes the input's selection only: nothing without one, and nothing
// in the overlays that have no input.
TEST_F(OverlayTest, CopyTakesOnlyTheInputsSelection) {
  open();
  Palette palette = from<Palette>(focused());
  palette.query.text = "hello";
  palette.query.cursor = 5;
  show(palette);
  t_.app().write_clipboard(ui::ClipboardItem::text("kept"));
  keys("ctrl-shift-c");
  EXPECT_EQ(t_.app().read_clipboard()->joined_text(), "kept");
  palette.query.anchor = 1;
  palette.query.cursor = 3;
  show(palette);
  keys("ctrl-shift-c");
  EXPECT_EQ(t_.app().read_clipboard()->joined_text(), "el");
  EXPECT_EQ(open_as<Palette>()->query.text, "hello");

  const std::pair<const char*, ModalOverlay> others[] = {
      {"picker", from<ThemePicker>(focused())}, {"confirm", from<Confirm>(focused())}, {"about", from<About>(focused())}};
  for (const auto& [name, overlay] : others) {
    SCOPED_TRACE(name);
    show(overlay);
    t_.app().write_clipboard(ui::ClipboardItem::text("kept"));
    keys("ctrl-shift-c");
    EXPECT_EQ(t_.app().read_clipboard()->joined_text(), "kept");
    EXPECT_EQ(root().overlay().has_value(), true);
  }
}

TEST_F(OverlayTest, TheFocusGoesBackToTheTreeOnlyWhileTheDrawerIsOpen) {
  for (const bool drawer : {true, false}) {
    SCOPED_TRACE(drawer);
    config::Config config;
    config.tree.open_on_startup = drawer;
    open(config);
    with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
      w.focus(root.tree_focus());
      root.open_about(w, cx);
    });
    EXPECT_TRUE(std::holds_alternative<FocusTree>(open_as<About>()->restore_focus));
    keys("escape");
    EXPECT_EQ(window().is_focused(root().tree_focus().id()), drawer);
    EXPECT_EQ(pane_has_focus(focused()), !drawer);
  }
}

TEST_F(OverlayTest, PromptsAndTheStartupEditorShowTheirTexts) {
  open();
  Prompt prompt = from<Prompt>(focused());
  prompt.title = "Rename tab";
  show(prompt);
  EXPECT_TRUE(shows("Rename tab"));
  EXPECT_TRUE(shows("\u23ce confirm \u00b7 esc cancel"));
  prompt.hint = "relative to the tree root";
  show(prompt);
  EXPECT_TRUE(shows("\u23ce confirm \u00b7 esc cancel \u00b7 relative to the tree root"));

  // No directory: an empty header beside the title, and the placeholder.
  show(from<StartupCommand>(focused()));
  EXPECT_TRUE(shows("startup command"));
  EXPECT_TRUE(shows("nothing \u2014 just a shell"));

  StartupEditor editor = from<StartupEditor>(focused());
  editor.workspace_name = "code";
  editor.rows.resize(2);
  editor.rows[0].label = "tab 1 · pane 1";
  editor.rows[0].command.text = "make watch";
  editor.rows[0].on_exit = OnExit::Restart;
  editor.rows[1].label = "tab 1 · pane 2";
  editor.selected = 0;
  show(editor);
  EXPECT_TRUE(shows("startup commands \u2014 code"));
  EXPECT_TRUE(shows("make watch"));
  EXPECT_TRUE(shows("on exit: restart"));
  EXPECT_TRUE(shows("just a shell"));
  EXPECT_FALSE(shows("on exit: shell"));
  // Selecting the empty row puts the field and its label in place of the text.
  keys("down");
  EXPECT_EQ(open_as<StartupEditor>()->selected, 1u);
  EXPECT_FALSE(shows("just a shell"));
  EXPECT_TRUE(shows("nothing \u2014 just a shell"));
  EXPECT_TRUE(shows("on exit: shell"));
  t_.simulate_input(window_.id(), "htop");
  EXPECT_EQ(open_as<StartupEditor>()->rows[1].command.text, "htop");
  t_.click_on(window_.id(), "startup-row#0");
  EXPECT_EQ(open_as<StartupEditor>()->selected, 0u);
}

}  // namespace
}  // namespace zelta::app::test

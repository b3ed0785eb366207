// The root view on the headless back end: its construction, the render of
// the split tree, the saved window frame, last_version.txt, the sticky
// error toast, the appearance, and live reload of config.toml.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/last_version.hpp"
#include "config/theme/theme.hpp"
#include "keymap/resolve/key_bindings.hpp"
#include "root_fixture.hpp"
#include "terminal/mod/render.hpp"

namespace zelta::app::test {
namespace {

using namespace std::chrono_literals;

TEST_F(RootViewTest, OnePaneFillsTheWindowHasTheKeysAndRunsTheCommandInTheStartDirectory) {
  open(bare_window(), std::nullopt, {640, 360},
       std::vector<std::string>{"/bin/sh", "-c", "pwd > where.txt; stty size > size.txt; exec cat"});
  EXPECT_EQ(root().start_directory(), home().string());
  EXPECT_EQ(*root().theme(), config::select_preset_name(bare_window().colors, true));
  EXPECT_EQ(root().workspaces().size(), 1u);
  EXPECT_EQ(root().workspaces()[0].name, "workspace 1");
  EXPECT_FALSE(root().workspaces()[0].pinned);

  EXPECT_EQ(t_.element(window_.id(), terminal::pane_element_id).bounds, (ui::Bounds{{1, 1}, {638, 358}}));
  std::vector<std::string> contexts;
  for (const auto& c : window().context_stack())
    for (const auto& id : c.identifiers()) contexts.push_back(id);
  EXPECT_EQ(contexts, (std::vector<std::string>{"Root", "Terminal"}));
  EXPECT_TRUE(window().is_focused(pane(focused()).focus.id()));

  // The child starts at the size of the grid the window holds, not at
  // 80×24 followed by a resize.
  const auto size_file = home() / "size.txt";
  ASSERT_TRUE(t_.run_until([&] {
    std::error_code ec;
    return fs::file_size(size_file, ec) > 0 && !ec;
  }));
  auto first_line = [](const fs::path& path) {
    std::string text = read_text(path);
    return text.substr(0, text.find('\n'));
  };
  const terminal::TerminalPane& p = pane(focused());
  EXPECT_NE(p.grid.cols, 80u);
  EXPECT_EQ(first_line(size_file), std::to_string(p.grid.rows) + " " + std::to_string(p.grid.cols));
  EXPECT_EQ(fs::canonical(first_line(home() / "where.txt")), fs::canonical(home()));
}

TEST_F(RootViewTest, SplitsDrawAsNestedRowsAndColumnsByRatio) {
  open(bare_window(), std::nullopt, {1000, 600});
  const PaneId left = focused();
  split(panes::Right);
  const PaneId upper = focused();
  split(panes::Down);
  const PaneId lower = focused();
  t_.draw(window_.id());
  auto bounds = [&](PaneId id) { return t_.element(window_.id(), "pane#" + std::to_string(id)).bounds; };
  // Each split gives one pixel to each divider and shares the rest.
  EXPECT_EQ(bounds(left), (ui::Bounds{{0, 0}, {499.5f, 600}}));
  EXPECT_EQ(bounds(upper), (ui::Bounds{{500.5f, 0}, {499.5f, 299.5f}}));
  EXPECT_EQ(bounds(lower), (ui::Bounds{{500.5f, 300.5f}, {499.5f, 299.5f}}));
  // Each pane records where it was laid out inside its border, padding
  // included.
  EXPECT_EQ(pane(upper).grid_layout->bounds, (ui::Bounds{{501.5f, 1}, {497.5f, 297.5f}}));

  // A zoomed pane is drawn alone.
  with_root([&](Zelta& root, ui::Window&, Zelta::Cx& cx) {
    const_cast<Tab&>(root.active_tab()).zoomed = upper;
    cx.notify();
  });
  t_.draw(window_.id());
  EXPECT_EQ(bounds(upper), (ui::Bounds{{0, 0}, {1000, 600}}));
}

TEST(WindowGeometryText, ShortestNumbersWithoutExponentOrPointZero) {
  EXPECT_EQ(window_geometry_text({100, 60, 1200, 800}, std::nullopt), "100 60 1200 800");
  EXPECT_EQ(window_geometry_text({-8, 0, 1200, 612.5f}, 312.5f), "-8 0 1200 612.5 312.5");
  EXPECT_EQ(window_geometry_text({0.1f, 1e10f, 1e-3f, 3}, std::nullopt), "0.1 10000000000 0.001 3");
}

// window.txt's fifth number was taken from the raw fifth token, so "nan"
// gave a NaN drawer width every clamp kept, and a stray word shifted the
// width to the word's neighbour (issue 23). It comes from the numbers now.
TEST(WindowNumbers, DrawerWidthIsTheFifthFiniteNumber) {
  struct Case {
    const char* text;
    std::vector<float> numbers;
  };
  const Case cases[] = {
      {"10 20 800 600 312.5", {10, 20, 800, 600, 312.5f}},
      {"10 20 800 600 nan", {10, 20, 800, 600}},
      {"10 20 800 600 inf 300", {10, 20, 800, 600, 300}},
      {"word 10 20 800 600 300", {10, 20, 800, 600, 300}},
      {"10 20 800 word 600", {10, 20, 800, 600}},
      {"10 20 800 600 300 400", {10, 20, 800, 600, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_window_numbers(c.text), c.numbers);
  }
}

TEST_F(RootViewTest, FrameIsSavedASecondAfterTheFirstFrameAndOnceASecondWhileResizing) {
  write_text(cache() / "window.txt", "0 0 800 600 nan");
  open();
  EXPECT_EQ(root().drawer_width(), std::nullopt);
  t_.advance_clock(900ms);
  EXPECT_EQ(read_text(cache() / "window.txt"), "0 0 800 600 nan");
  t_.advance_clock(200ms);
  EXPECT_EQ(read_text(cache() / "window.txt"), "0 0 1280 800");

  // Frames within the second only update the stored frame.
  auto resize = [&](float w, float h) {
    t_.platform_window(window_.id()).set_bounds(ui::Bounds{{5, 7}, {w, h}}, 1);
    t_.draw(window_.id());
  };
  resize(1000, 700);
  t_.advance_clock(400ms);
  resize(1001, 701);
  t_.advance_clock(400ms);
  resize(1002, 702);
  EXPECT_EQ(read_text(cache() / "window.txt"), "0 0 1280 800");
  t_.advance_clock(300ms);
  EXPECT_EQ(read_text(cache() / "window.txt"), "5 7 1002 702");
  // Nothing changed since: nothing more is written.
  fs::remove(cache() / "window.txt");
  t_.advance_clock(3s);
  EXPECT_FALSE(fs::exists(cache() / "window.txt"));
}

// On Wayland the window's origin is always 0 0, which was saved as its
// position: a later start on X11 opened in the corner. Where positions are unknown the saved x and y stay, or,
// with none saved, the window counts as centred.
TEST_F(RootViewTest, WithoutKnownPositionsTheSavedPositionStaysAndOnlyTheSizeIsSaved) {
  struct Case {
    const char* name;
    std::optional<std::string> saved;
    std::string after;
  };
  const Case cases[] = {
      {"SavedPositionKept", "300 -20 800 600 312.5", "300 -20 1002 702 312.5"},
      {"NoneSavedCentredOnTheDisplay", std::nullopt, "459 189 1002 702"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache());
    if (c.saved) write_text(cache() / "window.txt", *c.saved);
    t_.platform().set_knows_window_positions(false);
    open();
    t_.platform_window(window_.id()).set_bounds(ui::Bounds{{0, 0}, {1002, 702}}, 1);
    t_.draw(window_.id());
    t_.advance_clock(1100ms);
    EXPECT_EQ(read_text(cache() / "window.txt"), c.after);
  }
}

TEST_F(RootViewTest, DrawerWidthComesFromWindowTxt) {
  write_text(cache() / "window.txt", "0 0 800 600 word 312.5");
  open();
  EXPECT_EQ(root().drawer_width(), 312.5f);
  t_.advance_clock(1100ms);
  EXPECT_EQ(read_text(cache() / "window.txt"), "0 0 1280 800 312.5");
}

TEST(LastVersion, ParseVersion) {
  struct Case {
    const char* text;
    std::optional<Version> version;
  };
  const Case cases[] = {
      {"0.8.2", Version{0, 8, 2}},        {" vv1.2.3-rc1\n", Version{1, 2, 3}},
      {"1.2.3.4", Version{1, 2, 3}},      {"1.2", std::nullopt},
      {"1.x.3", std::nullopt},            {"99999999999999999999.0.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_version(c.text), c.version);
  }
}

TEST_F(RootViewTest, LastVersionFileDecidesWhatsNew) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string after;
    std::ptrdiff_t whats_new;  // tabs
  };
  const Case cases[] = {
      {"SameWithNewlineUntouched", "0.8.2\n", "0.8.2\n", 0},
      {"OlderRewrittenWithWhatsNew", "0.7.9", "0.8.2", 1},
      {"NewerRewrittenOnly", "0.9.0", "0.8.2", 0},
      {"UnreadableRewrittenOnly", "garbage", "0.8.2", 0},
      {"FirstRunWrittenOnly", std::nullopt, "0.8.2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = cache() / "last_version.txt";
    fs::remove(file);
    if (c.stored) write_text(file, *c.stored);
    open();
    EXPECT_EQ(read_text(file), c.after);
    const std::vector<Tab>& tabs = root().workspaces().front().tabs;
    EXPECT_EQ(std::count_if(tabs.begin(), tabs.end(), [](const Tab& tab) { return tab.title == "what's new"; }),
              c.whats_new);
    window().close();
    t_.run_until_idle();
  }
}

// A FIFO in place of a cache file held the UI thread in its open for
// ever: the window never drew (last_version.txt, at the start), froze a
// second later (window.txt) or on What's New (changelog.txt).
TEST_F(RootViewTest, AFifoInPlaceOfACacheFileHoldsNothing) {
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "older version: What's New" : "last_version.txt a FIFO");
    fs::remove_all(cache());
    fs::create_directories(cache());
    std::vector<fs::path> fifos = {cache() / "window.txt", cache() / "changelog.txt"};
    if (older) {
      write_text(cache() / "last_version.txt", "0.0.1");
    } else {
      fifos.push_back(cache() / "last_version.txt");
    }
    for (const fs::path& f : fifos) ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
    // A blocked open gets a reader after 20 s, so that the test ends; the
    // readers stay open until then, so no write meets a closed pipe.
    std::atomic<bool> done{false};
    std::atomic<bool> rescued{false};
    std::vector<int> readers;
    std::thread watchdog([&] {
      for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (done) return;
      rescued = true;
      for (const fs::path& f : fifos) readers.push_back(::open(f.c_str(), O_RDONLY | O_NONBLOCK));
    });
    open();
    t_.advance_clock(std::chrono::seconds(2));
    t_.draw(window_.id());
    done = true;
    watchdog.join();
    EXPECT_FALSE(rescued);
    for (const int fd : readers) ::close(fd);
    EXPECT_TRUE(fs::is_regular_file(cache() / "last_version.txt"));
    EXPECT_TRUE(fs::is_regular_file(cache() / "window.txt"));
    window().close();
    t_.run_until_idle();
  }
}

TEST_F(RootViewTest, ConfigErrorHidesKeymapErrorsInTheOneStickyToast) {
  config::Config config;
  config.keymap.root["ctrl-x"] = "no::such_action";
  open(config, "config error: line 1");
  ASSERT_EQ(root().toasts().size(), 1u);
  EXPECT_EQ(root().toasts()[0].text, "config error: line 1");
  EXPECT_TRUE(root().toasts()[0].sticky);
  EXPECT_TRUE(root().toasts()[0].error);
  window().close();
  t_.run_until_idle();
  open(config);
  ASSERT_EQ(root().toasts().size(), 1u);
  EXPECT_TRUE(root().toasts()[0].text.starts_with("keymap: ")) << root().toasts()[0].text;
}

// An entry that binds but never runs, or that hides the sequences after
// it, was shown in the red sticky toast of the refused entries. It is a
// warning: a sticky toast in the notices' colours, beside the error of the
// refused ones, and replaced when the keymap is installed again.
TEST_F(RootViewTest, KeymapWarningsAreNoErrors) {
  config::Config config;
  config.keymap.root["ctrl-w"] = "tab::new";  // hides every "ctrl-w …"
  open(config);
  ASSERT_EQ(root().toasts().size(), 1u);
  EXPECT_TRUE(root().toasts()[0].text.starts_with("keymap: \"ctrl-w\" in [keymap] runs as soon as it is typed"))
      << root().toasts()[0].text;
  EXPECT_TRUE(root().toasts()[0].sticky);
  EXPECT_FALSE(root().toasts()[0].error);
  window().close();
  t_.run_until_idle();

  config.keymap.root["ctrl-x"] = "no::such_action";
  open(config);
  ASSERT_EQ(root().toasts().size(), 2u);
  for (const Toast& toast : root().toasts()) {
    SCOPED_TRACE(toast.text);
    EXPECT_TRUE(toast.sticky);
    EXPECT_EQ(toast.error, toast.text.find("no::such_action") != std::string::npos);
  }

  with_root([](Zelta& r, ui::Window&, Zelta::Cx& cx) { r.install_keymap(config::KeymapConfig{}, cx.app()); });
  ASSERT_EQ(root().toasts().size(), 1u) << "the warnings went with their entries";
  EXPECT_TRUE(root().toasts()[0].error);
}

TEST_F(RootViewTest, DarkSwitchRethemesRootAndPanesWithFollowSystem) {
  config::Config config;
  config.colors.follow_system = true;
  config.colors.preset_dark = "nord";
  config.colors.preset_light = "rose-pine-dawn";
  open(config);
  split(panes::Right);
  t_.platform_window(window_.id()).set_appearance(ui::Appearance::Light);
  t_.run_until_idle();
  EXPECT_FALSE(root().dark_appearance());
  EXPECT_EQ(root().theme()->name, "rose-pine-dawn");
  const std::string light = root().theme()->name;
  t_.platform_window(window_.id()).set_appearance(ui::Appearance::Dark);
  t_.run_until_idle();
  EXPECT_TRUE(root().dark_appearance());
  EXPECT_EQ(root().theme()->name, "nord");
  EXPECT_NE(light, "nord");
  for (const auto& [id, p] : root().panes()) EXPECT_EQ(p.read(t_.app()).theme->name, "nord") << id;

  // Without follow_system only the flag follows.
  window().close();
  t_.run_until_idle();
  config.colors.follow_system = false;
  open(config);
  const std::string before = root().theme()->name;
  t_.platform_window(window_.id()).set_appearance(ui::Appearance::Light);
  t_.run_until_idle();
  EXPECT_FALSE(root().dark_appearance());
  EXPECT_EQ(root().theme()->name, before);
}

TEST_F(RootViewTest, ActivationIsTracked) {
  open();
  EXPECT_TRUE(root().window_active());
  t_.platform_window(window_.id()).set_active(false);
  t_.run_until_idle();
  EXPECT_FALSE(root().window_active());
}

// Live reload through the real watcher: the file is written and the test
// waits for the window to change.
TEST_F(RootViewTest, LiveReloadRethemesBindsKeysAndDropsTheDrawerWidth) {
  write_text(config_file(), "[colors]\npreset = \"nord\"\n");
  write_text(cache() / "window.txt", "0 0 800 600 300");
  config::Config config;
  config.colors.preset = "nord";
  keymap::install_key_bindings(t_, keymap::resolve_keymap(config.keymap));
  open(config);
  split(panes::Right);
  EXPECT_EQ(root().drawer_width(), 300.0f);
  t_.advance_clock(1100ms);  // the frame is known and saved
  ASSERT_EQ(read_text(cache() / "window.txt"), "0 0 1280 800 300");

  write_text(config_file(), "[colors]\npreset = \"dracula\"\n");
  ASSERT_TRUE(t_.run_until([&] { return root().theme()->name == "dracula"; }));
  for (const auto& [id, p] : root().panes()) EXPECT_EQ(p.read(t_.app()).theme->name, "dracula") << id;

  write_text(config_file(), "[colors]\npreset = \"dracula\"\n[keymap.root]\n\"ctrl-alt-j\" = \"pane::split_down\"\n");
  ASSERT_TRUE(t_.run_until([&] { return root().config()->keymap != config::KeymapConfig{}; }));
  const std::size_t panes_before = root().panes().size();
  t_.simulate_keystrokes(window_.id(), "ctrl-alt-j");
  EXPECT_EQ(root().panes().size(), panes_before + 1);

  write_text(config_file(),
             "[colors]\npreset = \"dracula\"\n[keymap.root]\n\"ctrl-alt-j\" = \"pane::split_down\"\n[tree]\nwidth = 300\n");
  ASSERT_TRUE(t_.run_until([&] { return !root().drawer_width().has_value(); }));
  EXPECT_EQ(read_text(cache() / "window.txt"), "0 0 1280 800");
  EXPECT_TRUE(root().toasts().empty());
}

}  // namespace
}  // namespace zelta::app::test

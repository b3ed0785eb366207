/*
 * Exercises windows through the app layer, from opening and listing to closing, events and
 * commands, and the clipboard as well. Most tests run on a TestApp: they open WindowRoot views
 * built by make_root, act through the app, the window or the platform window behind it, and
 * compare the app's state or a log. That log belongs to the test, and the views only point at it.
 * A close asked for during a dispatch or by the platform is checked after run_until_idle, which
 * lets it finish.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/app.hpp"
#include "ui/application.hpp"
#include "ui/platform/headless.hpp"
#include "ui/test/test_app.hpp"

namespace {

using ui::AnyElement;
using ui::Context;
using ui::Window;

// Has no fields: the type alone selects the on_action<Close> listener in WindowRoot.
struct Close final : ui::UnitAction<Close> {
  static constexpr std::string_view action_name = "test::Close";
};

// Root view that records what it hears. Windows of one test share a log, so each entry carries the
// view's name.
struct WindowRoot {
  std::string name;
  std::vector<std::string>* log = nullptr;
  // Stored in the view so that the observers made in make_root go when the view is released.
  std::vector<ui::Subscription> subscriptions;
  // The width is cut to an int because std::to_string on a float would write 800.000000 into the
  // log.
  AnyElement render(Window&, Context<WindowRoot>& cx) {
    return ui::div().on_action<Close>(cx.listener([](WindowRoot& r, const Close&, Window& w, Context<WindowRoot>&) {
      w.close();
      // Still usable: the window closes after the dispatch.
      r.log->push_back("closing " + r.name + ", width " + std::to_string(static_cast<int>(w.bounds().size.width)));
    }));
  }
};

// Gives open_window a builder to call with the new window. The observers are registered while the
// entity is being made, since they need that window and render would add them afresh on each run.
auto make_root(std::string name, std::vector<std::string>* log) {
  return [name = std::move(name), log](Window& w, ui::App& app) {
    return app.new_entity<WindowRoot>([&](Context<WindowRoot>& cx) {
      // Copies name: captures of a non-mutable lambda are const, so the builder stays usable for
      // another call.
      WindowRoot r{name, log, {}};
      // Inside the callback, r is the stored view handed in when the event comes, not the local of
      // the same name, which is gone once the builder returns.
      r.subscriptions.push_back(cx.observe_window(
          ui::WindowEvent::Activation, w, [](WindowRoot& r, Window& w, Context<WindowRoot>&) {
            r.log->push_back(r.name + (w.is_active() ? " active" : " inactive"));
          }));
      r.subscriptions.push_back(cx.observe_window(
          ui::WindowEvent::Appearance, w, [](WindowRoot& r, Window& w, Context<WindowRoot>&) {
            r.log->push_back(r.name + (ui::is_dark(w.appearance()) ? " dark" : " light"));
          }));
      return r;
    });
  };
}

// The platform's reason has to come back unchanged as the error, and the root builder must not
// have run: a refused open leaves neither a listed window nor an entity.
TEST(Windows, HeadlessWithoutADisplayRefusesWithTheReason) {
  ui::Application application(
      std::make_unique<ui::HeadlessPlatform>("no display: neither WAYLAND_DISPLAY nor DISPLAY is set"),
      std::make_unique<ui::SystemClock>());
  std::vector<std::string> log;
  auto result = application.app().open_window<WindowRoot>({}, make_root("main", &log));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "no display: neither WAYLAND_DISPLAY nor DISPLAY is set");
  EXPECT_TRUE(application.app().windows().empty());
  EXPECT_EQ(application.app().entity_count(), 0u) << "no root view was built";
}

// Wayland wins when both variables are set, and an empty value counts as unset: "" with ":0" gives
// X11, "" with "" gives Headless. The expected values don't depend on a server behind the names.
TEST(Windows, BackendComesFromTheEnvironment) {
  struct Case {
    const char* wayland;
    const char* display;
    ui::Backend expected;
  };
  const Case cases[] = {
      {"wayland-0", ":0", ui::Backend::Wayland},
      {"wayland-0", nullptr, ui::Backend::Wayland},
      {"", ":0", ui::Backend::X11},
      {nullptr, ":1", ui::Backend::X11},
      {"", "", ui::Backend::Headless},
      {nullptr, nullptr, ui::Backend::Headless},
  };
  const char* saved_wayland = std::getenv("WAYLAND_DISPLAY");
  const char* saved_display = std::getenv("DISPLAY");
  // Copied because the setenv and unsetenv calls below may invalidate what getenv returned.
  // Afterwards the raw pointers serve only as null tests, so that a variable that was unset is
  // removed again rather than restored as empty.
  const std::string keep_wayland = saved_wayland ? saved_wayland : "";
  const std::string keep_display = saved_display ? saved_display : "";
  // Null removes the variable, which the rows need as a case apart from the empty string.
  auto set = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  for (const auto& c : cases) {
    set("WAYLAND_DISPLAY", c.wayland);
    set("DISPLAY", c.display);
    // Not an ASSERT: a failing row must not return before the environment is put back below.
    EXPECT_EQ(ui::choose_backend(ui::Backend::Auto), c.expected);
  }
  EXPECT_EQ(ui::choose_backend(ui::Backend::Headless), ui::Backend::Headless);
  set("WAYLAND_DISPLAY", saved_wayland ? keep_wayland.c_str() : nullptr);
  set("DISPLAY", saved_display ? keep_display.c_str() : nullptr);
}

TEST(Windows, ListKeepsOpeningOrderAndDowncastsTheRoot) {
  ui::test::TestApp t;
  std::vector<std::string> log;
  auto a = t.open_window<WindowRoot>(make_root("a", &log));
  auto b = t.open_window<WindowRoot>(make_root("b", &log));
  auto windows = t.app().windows();
  // Fatal on a mismatch, because the next lines index both entries.
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].id(), a.id());
  EXPECT_EQ(windows[1].id(), b.id());
  auto handle = windows[1].downcast<WindowRoot>(t);
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(handle->root(t)->read(t).name, "b");
  // No window here has this type as its root, so the downcast must come back empty instead of
  // giving a wrongly typed handle.
  struct Other {
    AnyElement render(Window&, Context<Other>&) { return ui::div(); }
  };
  EXPECT_FALSE(windows[1].downcast<Other>(t).has_value());
}

TEST(Windows, ReopenRunsTheHandlerWithOrWithoutWindows) {
  ui::test::TestApp t;
  std::vector<std::string> log;
  t.app().reopen();  // no handler: nothing
  int reopened = 0;
  // Opens a window unconditionally, so the count going from one to two on the second call shows
  // that reopen runs the handler even when a window exists.
  t.app().on_reopen([&](ui::App& app) {
    ++reopened;
    (void)app.open_window<WindowRoot>(ui::WindowOptions{}, make_root("again", &log));
  });
  t.app().reopen();
  EXPECT_EQ(reopened, 1);
  EXPECT_EQ(t.app().windows().size(), 1u);
  t.app().reopen();
  EXPECT_EQ(reopened, 2);
  EXPECT_EQ(t.app().windows().size(), 2u);
}

TEST(Windows, CloseWaitsForTheDispatchThenReleasesTheRootAndTellsObservers) {
  ui::test::TestApp t;
  std::vector<std::string> log;
  std::vector<ui::WindowId> closed;
  // Runs once the window has left the list, so an empty list means the last one closed: closing a
  // leaves b and no quit, closing b then quits.
  auto quit_on_last = t.app().on_window_closed([&](ui::WindowId id, ui::App& app) {
    closed.push_back(id);
    if (app.windows().empty()) app.quit();
  });
  auto a = t.open_window<WindowRoot>(make_root("a", &log), {800, 600});
  auto b = t.open_window<WindowRoot>(make_root("b", &log));
  // Weak, so the test itself doesn't keep the root alive; a strong handle held here would make the
  // upgrade after the close succeed.
  auto weak_root = a.root(t)->downgrade();

  // Closes from inside a dispatch, through the view's listener; b is closed further down from the
  // platform's side, and both ways must end in the same clean-up.
  t.window(a.id()).dispatch_action(Close{});
  t.run_until_idle();
  EXPECT_EQ(log.back(), "closing a, width 800");
  EXPECT_EQ(closed, std::vector<ui::WindowId>{a.id()});
  EXPECT_FALSE(weak_root.upgrade().has_value());
  EXPECT_EQ(t.app().window(a.id()), nullptr);
  EXPECT_FALSE(t.app().quit_requested());

  t.platform_window(b.id()).request_close();
  t.run_until_idle();
  EXPECT_TRUE(t.app().quit_requested()) << "the last window closed";
  EXPECT_EQ(t.app().entity_count(), 0u);
}

TEST(Windows, ObserversSeeActivationAndAppearance) {
  ui::test::TestApp t;
  std::vector<std::string> log;
  auto a = t.open_window<WindowRoot>(make_root("a", &log));
  // Drops anything logged while opening, so the comparison below covers only the changes made
  // here.
  log.clear();
  auto& pw = t.platform_window(a.id());
  pw.set_active(false);
  pw.set_appearance(ui::Appearance::VibrantDark);
  pw.set_appearance(ui::Appearance::VibrantDark);  // no change, no event
  pw.set_active(true);
  // Four calls give three entries. Nothing is pumped in between, so the observers have to run
  // within the set_ calls.
  EXPECT_EQ(log, (std::vector<std::string>{"a inactive", "a dark", "a active"}));
  EXPECT_EQ(t.app().active_window()->id(), a.id());
}

TEST(Windows, CommandsReachTheBackEnd) {
  ui::test::TestApp t;
  std::vector<std::string> log;
  auto a = t.open_window<WindowRoot>(make_root("a", &log), {1024, 768}, 2);
  Window& w = t.window(a.id());
  // The viewport is in logical units: at scale 2 it stays 1024 by 768 and doesn't become 2048 by
  // 1536.
  EXPECT_EQ(w.viewport_size(), (ui::Size{1024, 768}));
  EXPECT_EQ(w.scale_factor(), 2);
  EXPECT_EQ(w.rem_size(), 16);
  w.set_title("zelta");
  w.toggle_fullscreen();
  w.zoom();
  w.set_background_appearance(ui::WindowBackground::Blurred);
  // The commands went in through Window; reading the platform window shows that they were passed
  // on.
  auto& pw = t.platform_window(a.id());
  EXPECT_EQ(pw.title(), "zelta");
  EXPECT_TRUE(w.is_fullscreen());
  EXPECT_TRUE(pw.zoomed());
  EXPECT_EQ(pw.background(), ui::WindowBackground::Blurred);
}

TEST(Desktop, ClipboardAndPrimarySelectionAreSeparate) {
  ui::test::TestApp t;
  EXPECT_FALSE(t.app().read_clipboard().has_value());
  t.app().write_clipboard(ui::ClipboardItem::text("copied"));
  t.app().write_primary("selected");
  EXPECT_EQ(t.app().read_clipboard()->joined_text(), "copied");
  EXPECT_EQ(t.app().read_primary(), "selected");
  ui::ClipboardItem mixed;
  // The image between the two texts is skipped by joined_text, which adds no separator, hence
  // "ab". This write also replaces "copied" instead of adding to it.
  mixed.entries = {std::string("a"), ui::ClipboardImage{"image/png", {1, 2}}, std::string("b")};
  t.app().write_clipboard(mixed);
  EXPECT_EQ(t.app().read_clipboard()->joined_text(), "ab");
  t.app().open_url("https://example.invalid/docs/");
  EXPECT_EQ(t.platform().opened_urls, std::vector<std::string>{"https://example.invalid/docs/"});
}

}  // namespace

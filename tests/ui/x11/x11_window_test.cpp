// Windows on a private Xvfb: what the window manager would read, and what
// the platform reports back when the server or another client acts.

#include <poll.h>

#include <cmath>

#include "ui/x11/x_server.hpp"

namespace ui::x11::test {
namespace {

using X11Window = DisplayTest;

// Checks windows from both sides: a second X connection reads the properties they set and changes
// them as another program would, while the window's getters and the recorded callbacks show what
// the platform made of it. Requests cross between connections through the server, so results are
// waited for by pumping the platform until a condition holds. Where nothing should happen, the
// tests pump for a fixed time and compare counters. Tests that need a window manager or a server
// that dies start a server of their own.
TEST_F(X11Window, PropertiesForTheWindowManager) {
  Recorder rec;
  WindowOptions options;
  options.title = "Zelta ✓ café";
  options.app_id = "zelta-test";
  options.min_size = Size{200, 100};
  options.decorations = WindowDecorations::Client;
  auto window = open(rec, options);
  ASSERT_TRUE(window);
  XClient x(display());
  const xcb_window_t id = xid(*window);

  // The length is given because the value holds NULs: two names of 10 characters, each with its
  // terminator, make 22 bytes.
  EXPECT_EQ(x.property(id, "WM_CLASS"), std::string("zelta-test\0zelta-test\0", 22));
  EXPECT_EQ(x.property(id, "_NET_WM_NAME"), "Zelta ✓ café");
  EXPECT_EQ(x.property(id, "WM_NAME"), "Zelta ✓ café");

  const auto hints = x.cardinals(id, "WM_NORMAL_HINTS");
  // The property is 18 words. Word 0 holds the flags, and words 5 and 6 the minimum width and
  // height, which count only if flag 16 is set.
  ASSERT_EQ(hints.size(), 18u);
  EXPECT_TRUE(hints[0] & 16) << "minimum size flag";
  EXPECT_EQ(hints[5], 200u);
  EXPECT_EQ(hints[6], 100u);

  // Client-side decorations: the decorations flag set and none asked for.
  const auto motif = x.cardinals(id, "_MOTIF_WM_HINTS");
  ASSERT_EQ(motif.size(), 5u);
  EXPECT_TRUE(motif[0] & 2);
  EXPECT_EQ(motif[2], 0u);

  const auto protocols = x.cardinals(id, "WM_PROTOCOLS");
  EXPECT_NE(std::find(protocols.begin(), protocols.end(), x.atom("WM_DELETE_WINDOW")),
            protocols.end());
  EXPECT_EQ(x.cardinals(id, "XdndAware"), std::vector<std::uint32_t>{5});
  // The platform runs inside the test process, so the two process ids are the same.
  EXPECT_EQ(x.cardinals(id, "_NET_WM_PID"),
            std::vector<std::uint32_t>{static_cast<std::uint32_t>(::getpid())});

  window->set_title("renamed");
  ASSERT_TRUE(pump_until(*platform_, [&] { return x.property(id, "_NET_WM_NAME") == "renamed"; }));
  // A program in a pane chooses the title: a megabyte of one is cut to
  // what a title can use, where a character starts.
  std::string long_title = "x";
  // The character takes three bytes in UTF-8, so the title is 900,001 bytes long. The single "x"
  // in front puts the character starts at 1, 4, 7 and so on, away from round sizes.
  for (int i = 0; i < 300'000; ++i) long_title += "\u4e2d";
  window->set_title(long_title);
  ASSERT_TRUE(pump_until(*platform_, [&] { return x.property(id, "_NET_WM_NAME").rfind("x\u4e2d", 0) == 0; }));
  const std::string shown = x.property(id, "_NET_WM_NAME");
  // The longest whole-character title within 2048 bytes is 1 + 3 * 682 = 2047. A plain cut at 2048
  // would leave one stray byte, which the remainder check below catches.
  EXPECT_LE(shown.size(), 2048u);
  EXPECT_GT(shown.size(), 2040u);
  EXPECT_EQ((shown.size() - 1) % 3, 0u) << "cut inside a character";
  // The older property must get the same cut, not the full text.
  EXPECT_EQ(x.property(id, "WM_NAME"), shown);
}

TEST_F(X11Window, DefaultsLeaveDecorationsToTheManager) {
  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  XClient x(display());
  EXPECT_EQ(x.property(xid(*window), "_MOTIF_WM_HINTS"), "");
  // No app id: the program's name is the class.
  EXPECT_EQ(x.property(xid(*window), "WM_CLASS"),
            std::string(program_invocation_short_name) + '\0' + program_invocation_short_name + '\0');
}

TEST_F(X11Window, ShownFocusedAndAskedToDraw) {
  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->is_active());
  EXPECT_GE(rec.active_changes, 1);
  EXPECT_EQ(window->bounds(), (Bounds{{10, 20}, {400, 300}}));
  EXPECT_EQ(window->appearance(), Appearance::Dark);
  const auto surface = window->native_surface();
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->kind, NativeSurface::Kind::Xcb);
  EXPECT_NE(surface->display, nullptr);

  // A frame comes once per request, however many requests pile up.
  const int frames = rec.frames;
  window->request_frame();
  window->request_frame();
  ASSERT_TRUE(pump_until(*platform_, [&] { return rec.frames > frames; }));
  // The condition is never true, so this pumps for the full 200 ms and gives an unwanted second
  // frame time to show up.
  pump_until(*platform_, [] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(rec.frames, frames + 1);

  // Idle: with nothing asked for, the platform's fd stays quiet, so the run
  // loop sleeps.
  pollfd p{platform_->fd(), POLLIN, 0};
  // Zero means the poll timed out after 300 ms with nothing to read.
  EXPECT_EQ(::poll(&p, 1, 300), 0);
}

TEST_F(X11Window, ResizeAndCloseFromOutside) {
  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  XClient x(display());
  const xcb_window_t id = xid(*window);

  // The server takes the values in the order of the mask bits, so width comes before height.
  const std::uint32_t size[2] = {640, 480};
  xcb_configure_window(x.get(), id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  xcb_flush(x.get());
  ASSERT_TRUE(pump_until(*platform_, [&] { return window->bounds().size == Size{640, 480}; }));
  EXPECT_GE(rec.bounds_changes, 1);
  // Only the size was configured, so the origin must not move.
  EXPECT_EQ(window->bounds().origin, (Point{10, 20}));

  // The close button of a window manager.
  x.client_message(id, "WM_PROTOCOLS", x.atom("WM_DELETE_WINDOW"));
  ASSERT_TRUE(pump_until(*platform_, [&] { return rec.close_requests == 1; }));
}

TEST_F(X11Window, FullscreenAndZoomWithoutAWindowManager) {
  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  XClient x(display());
  const xcb_window_t id = xid(*window);
  // Kept so that leaving either state can be checked against the exact position and size.
  const Bounds before = window->bounds();

  // The state is written after the new size: a loaded server may answer
  // another client's read in between, so the test waits for both.
  const std::vector<std::uint32_t> fullscreen{x.atom("_NET_WM_STATE_FULLSCREEN")};
  window->toggle_fullscreen();
  ASSERT_TRUE(pump_until(*platform_, [&] {
    // 1280 by 800 is the whole screen of the test server. With no manager to ask, the window has
    // to resize itself and write its own state.
    return window->bounds().size == Size{1280, 800} && x.cardinals(id, "_NET_WM_STATE") == fullscreen;
  }));
  EXPECT_TRUE(window->is_fullscreen());

  window->toggle_fullscreen();
  ASSERT_TRUE(pump_until(*platform_, [&] {
    // Leaving fullscreen must restore the bounds and also clear the state property.
    return window->bounds() == before && x.property(id, "_NET_WM_STATE").empty();
  }));
  EXPECT_FALSE(window->is_fullscreen());

  window->zoom();
  // Zooming reaches the same size as fullscreen here, so only the flag checked next tells the two
  // apart.
  ASSERT_TRUE(pump_until(*platform_, [&] { return window->bounds().size == Size{1280, 800}; }));
  EXPECT_FALSE(window->is_fullscreen());
  window->zoom();
  ASSERT_TRUE(pump_until(*platform_, [&] { return window->bounds() == before; }));
}

TEST_F(X11Window, MinimiseAndActivateWithoutAWindowManager) {
  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  window->minimize();
  ASSERT_TRUE(pump_until(*platform_, [&] { return !window->is_active(); }));
  // Hidden windows are not asked to draw.
  const int frames = rec.frames;
  // Asked for while hidden: the counter must stand still for the whole 200 ms below.
  window->request_frame();
  pump_until(*platform_, [] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(rec.frames, frames);
  window->activate();
  // No new request is made after activating, so showing the window must by itself lead to a frame.
  ASSERT_TRUE(pump_until(*platform_, [&] { return window->is_active() && rec.frames > frames; }));
}

TEST_F(X11Window, StateChangesGoToTheWindowManager) {
  // A stand-in manager: announces itself, takes the root's redirect, maps
  // what asks to be mapped, and records the client messages it is sent.
  XServer own;
  // The server is this test's own, because a manager on a shared one would change how windows
  // behave for the other tests.
  ASSERT_FALSE(own.display().empty());
  XClient wm(own.display());
  const xcb_window_t check = xcb_generate_id(wm.get());
  xcb_create_window(wm.get(), XCB_COPY_FROM_PARENT, check, wm.root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  // Written before the platform connects below, so the manager is already announced when the
  // platform starts.
  xcb_change_property(wm.get(), XCB_PROP_MODE_REPLACE, wm.root(), wm.atom("_NET_SUPPORTING_WM_CHECK"),
                      XCB_ATOM_WINDOW, 32, 1, &check);
  const std::uint32_t redirect =
      XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // The server grants the redirect on a root window to one client at a time. From here on, a
  // client's request to map a top-level window reaches this connection as an event instead of
  // taking effect.
  xcb_change_window_attributes(wm.get(), wm.root(), XCB_CW_EVENT_MASK, &redirect);
  xcb_flush(wm.get());
  std::vector<xcb_client_message_event_t> messages;
  auto serve = [&] {
    while (xcb_generic_event_t* e = xcb_poll_for_event(wm.get())) {
      const std::uint8_t type = e->response_type & 0x7f;
      if (type == XCB_MAP_REQUEST)
        xcb_map_window(wm.get(), reinterpret_cast<xcb_map_request_event_t*>(e)->window);
      // The message is copied because the event is freed right after.
      if (type == XCB_CLIENT_MESSAGE) messages.push_back(*reinterpret_cast<xcb_client_message_event_t*>(e));
      std::free(e);
    }
    xcb_flush(wm.get());
  };

  auto p = X11Platform::connect(own.display().c_str());
  ASSERT_TRUE(p) << p.error();
  X11Platform& platform = *p.value();
  Recorder rec;
  auto opened = platform.open_window({}, rec);
  ASSERT_TRUE(opened);
  auto& window = *opened.value();
  // The manager must be served while waiting: the window is not shown, and so not drawn, until its
  // map request is granted.
  ASSERT_TRUE(pump_until(platform, [&] { serve(); return rec.frames > 0; }));
  const xcb_window_t id = xid(window);

  // Four calls in a row, checked below by position, so their order must match the table. Each must
  // turn into exactly one message.
  window.toggle_fullscreen();
  window.zoom();
  window.minimize();
  window.activate();
  ASSERT_TRUE(pump_until(platform, [&] { serve(); return messages.size() >= 4; }));
  struct Want {
    const char* type;
    std::uint32_t d0, d1, d2;
  };
  // The leading 1 in the state messages means add. Zooming names both directions in a single
  // message, so the manager applies them together.
  const Want want[] = {
      {"_NET_WM_STATE", 1, wm.atom("_NET_WM_STATE_FULLSCREEN"), 0},
      {"_NET_WM_STATE", 1, wm.atom("_NET_WM_STATE_MAXIMIZED_VERT"),
       wm.atom("_NET_WM_STATE_MAXIMIZED_HORZ")},
      {"WM_CHANGE_STATE", 3, 0, 0},  // iconic
      {"_NET_ACTIVE_WINDOW", 1, 0, 0},  // source: an application
  };
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].type);
    EXPECT_EQ(messages[i].window, id);
    EXPECT_EQ(messages[i].type, wm.atom(want[i].type));
    EXPECT_EQ(messages[i].data.data32[0], want[i].d0);
    // The second word is not compared for the activation message, where it carries a timestamp
    // rather than a fixed value. The third is compared only for the state messages.
    if (i < 3) {
      EXPECT_EQ(messages[i].data.data32[1], want[i].d1);
    }
    if (i < 2) {
      EXPECT_EQ(messages[i].data.data32[2], want[i].d2);
    }
  }
  // The manager's answer is the state property, which the window reads.
  const xcb_atom_t fullscreen = wm.atom("_NET_WM_STATE_FULLSCREEN");
  xcb_change_property(wm.get(), XCB_PROP_MODE_REPLACE, id, wm.atom("_NET_WM_STATE"), XCB_ATOM_ATOM,
                      32, 1, &fullscreen);
  xcb_flush(wm.get());
  // The toggle above only sent a request. Here the manager writes the property, and the window
  // must take its fullscreen flag from that.
  ASSERT_TRUE(pump_until(platform, [&] { serve(); return window.is_fullscreen(); }));
}

TEST_F(X11Window, SizesOutsideWhatXHoldsAreClamped) {
  struct Case {
    const char* name;
    Bounds asked;
    Bounds got;
  };
  // Sizes are held to 1 through 32767. 50,000 would fit an unsigned 16-bit field but is still cut,
  // zero becomes 1 because X refuses empty windows, and not-a-number also ends at 1. A negative
  // origin is valid and stays.
  const Case cases[] = {
      {"Huge", {{0, 0}, {1e9f, 5e4f}}, {{0, 0}, {32767, 32767}}},
      {"Empty", {{-5, 3}, {0, 0}}, {{-5, 3}, {1, 1}}},
      {"NotANumber", {{0, 0}, {std::nanf(""), 100}}, {{0, 0}, {1, 100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    WindowOptions options;
    options.bounds = c.asked;
    options.focus = false;
    auto w = platform_->open_window(options, rec);
    ASSERT_TRUE(w);
    EXPECT_EQ(w.value()->bounds(), c.got);
  }
}

// An XSETTINGS blob (little endian) with one string setting.
std::string xsettings_blob(std::string_view name, std::string_view value) {
  // Writes the low byte first whatever the host's own order: 13 becomes 0D 00 00 00.
  auto u32 = [](std::string& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i));
  };
  // Fills up to a multiple of four. A blob of 29 bytes gets 3 more, and one of 32 gets none thanks
  // to the outer remainder.
  auto pad = [](std::string& b) { b.append((4 - b.size() % 4) % 4, '\0'); };
  std::string b = "l";
  b.append(3, '\0');
  u32(b, 1);  // serial
  u32(b, 1);  // one setting
  b += '\1';  // a string
  b += '\0';
  // The length is a 16-bit field written as a low byte and a zero, so names must stay under 256
  // bytes. "Net/ThemeName" gives 13 and 0.
  b += static_cast<char>(name.size());
  b += '\0';
  b += name;
  pad(b);
  u32(b, 0);  // last change
  u32(b, static_cast<std::uint32_t>(value.size()));
  b += value;
  pad(b);
  return b;
}

TEST_F(X11Window, AppearanceFollowsTheSettingsManager) {
  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->appearance(), Appearance::Dark);  // no settings manager

  // A stand-in settings manager on the suite's server: owns the selection,
  // announces itself, keeps the settings on its window.
  XClient x(display());
  const xcb_window_t manager = xcb_generate_id(x.get());
  xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, manager, x.root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  auto publish = [&](std::string_view theme) {
    const std::string blob = xsettings_blob("Net/ThemeName", theme);
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, manager, x.atom("_XSETTINGS_SETTINGS"),
                        x.atom("_XSETTINGS_SETTINGS"), 8, static_cast<std::uint32_t>(blob.size()),
                        blob.data());
    xcb_flush(x.get());
  };
  // The settings are in place before the selection is taken, so whoever looks up the new owner
  // finds them there.
  publish("Adwaita");
  xcb_set_selection_owner(x.get(), manager, x.atom("_XSETTINGS_S0"), XCB_CURRENT_TIME);
  xcb_client_message_event_t announce{};
  announce.response_type = XCB_CLIENT_MESSAGE;
  announce.format = 32;
  announce.window = x.root();
  announce.type = x.atom("MANAGER");
  // Word 1 names the selection and word 2 its new owner. Word 0, the time, stays zero.
  announce.data.data32[1] = x.atom("_XSETTINGS_S0");
  announce.data.data32[2] = manager;
  // Goes to the clients that listen for structure events on the root, which is how they learn of a
  // manager that starts after them.
  xcb_send_event(x.get(), 0, x.root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&announce));
  xcb_flush(x.get());
  ASSERT_TRUE(pump_until(*platform_, [&] { return window->appearance() == Appearance::Light; }));
  EXPECT_GE(rec.appearance_changes, 1);

  const int changes = rec.appearance_changes;
  // Only the property changes this time, with no new announcement, so the platform must be
  // watching the manager's window.
  publish("Adwaita-dark");
  ASSERT_TRUE(pump_until(*platform_, [&] { return window->appearance() == Appearance::Dark; }));
  // One theme change must give one callback, not several.
  EXPECT_EQ(rec.appearance_changes, changes + 1);

  // The manager going away leaves the default.
  publish("Adwaita");
  // Light has to be reached first, otherwise the return to the dark default below would prove
  // nothing.
  ASSERT_TRUE(pump_until(*platform_, [&] { return window->appearance() == Appearance::Light; }));
  // Destroying the window also ends its ownership of the selection, as when the manager's program
  // exits.
  xcb_destroy_window(x.get(), manager);
  xcb_flush(x.get());
  ASSERT_TRUE(pump_until(*platform_, [&] { return window->appearance() == Appearance::Dark; }));
}

TEST_F(X11Window, ScaleFollowsXftDpi) {
  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  XClient x(display());
  // 192 is twice the usual 96 dots per inch, hence a scale of 2. The unrelated first entry makes
  // the reader search past the first line.
  const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t192\n";
  xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, x.root(), XCB_ATOM_RESOURCE_MANAGER,
                      XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(resources.size()),
                      resources.data());
  xcb_flush(x.get());
  // Nothing has been dispatched since the property was written, so this count is still the one
  // from before the change.
  const int changes = rec.bounds_changes;
  ASSERT_TRUE(pump_until(*platform_, [&] { return window->scale_factor() == 2; }));
  EXPECT_GT(rec.bounds_changes, changes);
  // The same device pixels, half as many logical ones.
  EXPECT_EQ(window->bounds(), (Bounds{{5, 10}, {200, 150}}));
  // The display shrinks in logical units like the window: 1280 by 800 pixels become 640 by 400.
  EXPECT_EQ(platform_->primary_display_bounds(), (Bounds{{0, 0}, {640, 400}}));

  // A platform started now reads the setting at once.
  auto second = connect();
  ASSERT_TRUE(second);
  // Checked without pumping, so the value must come from connecting alone.
  EXPECT_EQ(second->scale_factor(), 2);

  xcb_delete_property(x.get(), x.root(), XCB_ATOM_RESOURCE_MANAGER);
  xcb_flush(x.get());
  // With the resource gone the scale must return to 1, not keep the last value read.
  ASSERT_TRUE(pump_until(*platform_, [&] { return window->scale_factor() == 1; }));
}

TEST_F(X11Window, ServerGoingAwayAsksEveryWindowToClose) {
  // A server of its own, since the test stops it.
  XServer own;
  ASSERT_FALSE(own.display().empty());
  auto p = X11Platform::connect(own.display().c_str());
  ASSERT_TRUE(p) << p.error();
  auto& platform = *p.value();
  Recorder rec;
  auto w = platform.open_window({}, rec);
  ASSERT_TRUE(w);
  // Waits for a first frame so that the window is fully up before the server goes.
  ASSERT_TRUE(pump_until(platform, [&] { return rec.frames > 0; }));
  own.stop();
  // The window's owner hears of the loss as an ordinary close request, and only once.
  ASSERT_TRUE(pump_until(platform, [&] { return rec.close_requests == 1; }));
  // The dead connection no longer wakes the run loop.
  pollfd pf{platform.fd(), POLLIN, 0};
  // A closed socket stays readable for good, so a run loop still polling it would spin. The
  // platform's fd must be quiet instead.
  EXPECT_EQ(::poll(&pf, 1, 200), 0);
  // Opening a window after the loss must come back as a failed result.
  EXPECT_FALSE(platform.open_window({}, rec));
}

}  // namespace
}  // namespace ui::x11::test

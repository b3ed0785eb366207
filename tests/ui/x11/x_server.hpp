#pragma once
// Display tests of the X11 back end: the private X server and tool runners
// of support/xvfb.hpp, a loop that dispatches a platform's events until a
// condition holds, fixtures and a plain second client.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/xvfb.hpp"
#include "ui/platform.hpp"

extern char** environ;

namespace ui::x11::test {

using zelta::test::have_program;
using zelta::test::run_on;
using zelta::test::start_on;
using zelta::test::wait_exit;
using zelta::test::XServer;

// Dispatches the platform's events until done() holds; false after the
// timeout. Waits on the platform's fd, so an idle platform costs nothing.
inline bool pump_until(Platform& platform, const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd p{platform.fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) platform.dispatch_events();
  }
}

// Runs a program (xdotool and the like) against `display` while dispatching
// the platform's events, so one that waits for the window's answers can
// finish; its exit status, or -1 when it did not start or end in time.
inline int run_pumping(Platform& platform, const std::string& display, const std::vector<std::string>& argv) {
  const pid_t pid = start_on(display, argv);
  if (pid <= 0) return -1;
  int status = -1;
  pump_until(platform, [&] {
    int s = 0;
    if (::waitpid(pid, &s, WNOHANG) != pid) return false;
    status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return true;
  });
  return status;
}

// A window handler that writes down what it hears.
struct Recorder : PlatformWindowHandler {
  std::vector<PlatformInput> inputs;
  int bounds_changes = 0, active_changes = 0, appearance_changes = 0, close_requests = 0,
      frames = 0;
  void on_input(const PlatformInput& input) override { inputs.push_back(input); }
  void on_bounds_changed() override { ++bounds_changes; }
  void on_active_changed() override { ++active_changes; }
  void on_appearance_changed() override { ++appearance_changes; }
  void on_close_requested() override { ++close_requests; }
  void on_frame() override { ++frames; }

  std::vector<Keystroke> keys_down() const {
    std::vector<Keystroke> keys;
    for (const auto& i : inputs)
      if (const auto* k = std::get_if<KeyDownEvent>(&i)) keys.push_back(k->keystroke);
    return keys;
  }
};

// Binds keysyms to keycodes the server's keymap leaves empty, so xdotool
// finds every key it types in the map. Otherwise it binds a spare key for
// each keystroke and takes it back right after, and a program that reads
// the new map a moment too late (a loaded machine) sees an empty key.
inline bool add_to_keymap(const std::string& display, const std::vector<xcb_keysym_t>& syms) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
  auto* map = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
  bool ok = map != nullptr;
  if (ok) {
    const int per = map->keysyms_per_keycode;
    const xcb_keysym_t* all = xcb_get_keyboard_mapping_keysyms(map);
    std::size_t next = 0;
    for (int k = count - 1; k >= 0 && next < syms.size(); --k) {
      if (std::any_of(all + k * per, all + (k + 1) * per, [](xcb_keysym_t s) { return s != 0; }))
        continue;
      // The same symbol with and without shift.
      std::vector<xcb_keysym_t> row(static_cast<std::size_t>(per), 0);
      row[0] = syms[next];
      if (per > 1) row[1] = syms[next];
      xcb_change_keyboard_mapping(c, 1, static_cast<xcb_keycode_t>(first + k),
                                  static_cast<std::uint8_t>(per), row.data());
      ++next;
    }
    ok = next == syms.size();
    std::free(map);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip
  }
  xcb_disconnect(c);
  return ok;
}

}  // namespace ui::x11::test

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstring>
#include <memory>

#include "ui/platform/x11/x11_platform.hpp"

namespace ui::x11::test {

// A plain second client, for what another program or a window manager
// would do to our windows.
class XClient {
 public:
  explicit XClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~XClient() { xcb_disconnect(c_); }
  bool ok() const { return xcb_connection_has_error(c_) == 0; }
  xcb_connection_t* get() const { return c_; }
  xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }

  xcb_atom_t atom(const std::string& name) const {
    auto* r = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t a = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  }
  // The raw bytes of a property of any type.
  std::string property(xcb_window_t w, const std::string& name) const {
    auto* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
    std::string v;
    if (r != nullptr && r->format != 0)
      v.assign(static_cast<const char*>(xcb_get_property_value(r)),
               static_cast<std::size_t>(xcb_get_property_value_length(r)));
    std::free(r);
    return v;
  }
  std::vector<std::uint32_t> cardinals(xcb_window_t w, const std::string& name) const {
    const std::string raw = property(w, name);
    std::vector<std::uint32_t> v(raw.size() / 4);
    if (!v.empty()) std::memcpy(v.data(), raw.data(), v.size() * 4);
    return v;
  }
  void client_message(xcb_window_t w, const std::string& type, std::uint32_t d0,
                      std::uint32_t d1 = 0, std::uint32_t d2 = 0) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom(type);
    ev.data.data32[0] = d0;
    ev.data.data32[1] = d1;
    ev.data.data32[2] = d2;
    xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(c_);
  }
  // As a selection's owner: tells the requestor of `r` that its answer is in
  // the property it named.
  void notify_selection(const xcb_selection_request_event_t& r) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.property = r.property;
    n.time = r.time;
    xcb_send_event(c_, 0, r.requestor, 0, reinterpret_cast<const char*>(&n));
    xcb_flush(c_);
  }

 private:
  xcb_connection_t* c_;
};

// One Xvfb per test suite; each test gets a fresh platform on it.
class DisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new XServer; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
    platform_ = connect();
    ASSERT_TRUE(platform_);
  }
  static const std::string& display() { return server_->display(); }
  static std::unique_ptr<X11Platform> connect() {
    auto p = X11Platform::connect(display().c_str());
    EXPECT_TRUE(p) << p.error();
    return p ? std::move(p.value()) : nullptr;
  }
  // Opens a window and waits until it is shown, focused and asked to draw.
  std::unique_ptr<PlatformWindow> open(Recorder& rec, WindowOptions options = {}) {
    if (!options.bounds) options.bounds = Bounds{{10, 20}, {400, 300}};
    auto w = platform_->open_window(options, rec);
    EXPECT_TRUE(w) << w.error();
    if (!w) return nullptr;
    auto window = std::move(w.value());
    EXPECT_TRUE(pump_until(*platform_, [&] { return rec.frames > 0 && window->is_active(); }));
    return window;
  }
  static xcb_window_t xid(const PlatformWindow& w) {
    return static_cast<xcb_window_t>(w.native_surface()->window);
  }

  static inline XServer* server_ = nullptr;
  std::unique_ptr<X11Platform> platform_;
};

}  // namespace ui::x11::test

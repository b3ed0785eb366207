#pragma once
// Display tests: a private Xvfb per fixture (it picks its own display number
// through -displayfd, so parallel runs never collide), helpers to run X
// tools such as xdotool against it, and a loop that dispatches a
// platform's events until a condition holds.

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

#include "ui/platform.hpp"

extern char** environ;

namespace ui::x11::test {

inline bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path p = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (::access(p.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Starts a program with DISPLAY set; its process id, or -1. The output goes
// to `out_fd` when it is not -1.
inline pid_t start_on(const std::string& display, const std::vector<std::string>& argv,
                      int out_fd = -1) {
  std::vector<std::string> env_store;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).rfind("DISPLAY=", 0) != 0) env_store.emplace_back(*e);
  env_store.push_back("DISPLAY=" + display);
  std::vector<char*> env, args;
  for (auto& e : env_store) env.push_back(e.data());
  env.push_back(nullptr);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

inline int wait_exit(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program with DISPLAY set and waits; its exit status, or -1. The
// output goes to `out` when given.
inline int run_on(const std::string& display, const std::vector<std::string>& argv,
                  std::string* out = nullptr) {
  int pipe_fds[2] = {-1, -1};
  if (out != nullptr && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = start_on(display, argv, pipe_fds[1]);
  if (out != nullptr) {
    ::close(pipe_fds[1]);
    char buf[4096];
    ssize_t n;
    while (pid > 0 && (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0)
      out->append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
  }
  return wait_exit(pid);
}

class XServer {
 public:
  XServer() {
    if (!have_program("Xvfb")) return;
    int fds[2];
    if (::pipe(fds) != 0) return;  // the write end must survive exec
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    // -terminate: the server ends when its last client leaves, and the
    // fixture holds one connection until stop(), so a test process that
    // dies leaves no server behind.
    std::vector<std::string> argv = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x800x24",
                                     "-nolisten", "tcp", "-terminate"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(fds[0]);
      return;
    }
    // Xvfb writes the display number and a newline once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 500) <= 0) continue;
      char buf[32];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) return;
    display_ = ":" + number.substr(0, number.find('\n'));
    keeper_ = xcb_connect(display_.c_str(), nullptr);
  }
  ~XServer() { stop(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Empty when Xvfb is missing or did not start.
  const std::string& display() const { return display_; }
  void stop() {
    if (keeper_ != nullptr) xcb_disconnect(keeper_);
    keeper_ = nullptr;
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
  xcb_connection_t* keeper_ = nullptr;
};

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

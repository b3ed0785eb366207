// The x11-demo program on a private Xvfb, driven from outside the way a
// user and other programs would: keys typed with xdotool, the clipboard
// through xclip, screenshots of its window through xwd, and its CPU time
// while it sits idle. The demo appends the text of every key, and whatever
// it pastes, to a file the test reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/poll.hpp"
#include "support/scoped.hpp"
#include "ui/x11/x_server.hpp"

namespace ui::x11::test {
namespace {

using namespace std::chrono_literals;

// Must match tools/x11-demo.
constexpr const char* demo_title = "x11-demo";
constexpr const char* demo_copied_text = "copied from x11-demo";
constexpr int demo_width = 480, demo_height = 200, demo_padding = 24;
constexpr std::uint32_t demo_background = 0x1f5f3f, demo_ink = 0xffd700;

constexpr const char* lavapipe_icd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

// Calls done() until it holds; false after the timeout.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// CPU time (user and system) a process has used so far, in clock ticks.
long cpu_ticks(pid_t pid) {
  const std::string stat = zelta::test::slurp("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may hold spaces; the fields after it
  // are plain. utime and stime are fields 14 and 15 (proc(5)).
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = -1, stime = -1;
  for (int n = 3; fields >> field && n <= 15; ++n) {
    if (n == 14) utime = std::stol(field);
    if (n == 15) stime = std::stol(field);
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// A window's pixels as 0xRRGGBB, read from an X window dump (the format
// xwd writes: a big-endian header, a colour table, then the image rows in
// the server's pixel layout).
struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

std::optional<Screenshot> parse_xwd(const std::string& d) {
  auto card32 = [&](std::size_t field) {
    const auto* b = reinterpret_cast<const unsigned char*>(d.data()) + field * 4;
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
  };
  constexpr std::size_t header_fields = 25;
  if (d.size() < header_fields * 4 || card32(1) != 7 /* version */ || card32(2) != 2 /* ZPixmap */)
    return std::nullopt;
  const std::uint32_t header_bytes = card32(0), width = card32(4), height = card32(5),
                      lsb_first = card32(7) == 0, bits = card32(11), stride = card32(12),
                      masks[3] = {card32(14), card32(15), card32(16)}, colours = card32(19);
  const std::size_t data = std::size_t{header_bytes} + std::size_t{colours} * 12;
  if ((bits != 24 && bits != 32) || width == 0 || d.size() < data + std::size_t{stride} * height)
    return std::nullopt;
  Screenshot shot{static_cast<int>(width), static_cast<int>(height), {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(d.data()) + data + y * stride + x * bits / 8;
      std::uint32_t v = 0;
      for (std::uint32_t i = 0; i < bits / 8; ++i)
        v |= std::uint32_t{p[lsb_first ? i : bits / 8 - 1 - i]} << (8 * i);
      std::uint32_t rgb = 0;
      for (std::uint32_t mask : masks) {
        const std::uint32_t c = mask == 0 ? 0 : (v & mask) >> __builtin_ctz(mask);
        rgb = rgb << 8 | (c & 0xff);
      }
      shot.pixels.push_back(rgb);
    }
  }
  return shot;
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Where the text colour shows in a screenshot.
struct Ink {
  int pixels = 0;
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
};

Ink ink_of(const Screenshot& shot) {
  Ink ink;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (near(shot.at(x, y), demo_ink, 8)) {
        ++ink.pixels;
        ink.left = std::min(ink.left, x);
        ink.top = std::min(ink.top, y);
        ink.right = std::max(ink.right, x);
        ink.bottom = std::max(ink.bottom, y);
      }
  return ink;
}

class X11Demo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new XServer;
    if (!server_->display().empty())
      keymap_ready_ = add_to_keymap(server_->display(), {0x00e9 /* eacute */, 0x20ac /* EuroSign */,
                                                         0xfe51 /* dead_acute */,
                                                         0xfe57 /* dead_diaeresis */,
                                                         0xff20 /* Multi_key */});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
#ifndef ZELTA_X11_DEMO
    GTEST_SKIP() << "the x11-demo program is not part of this build";
#else
    for (const char* program : {"Xvfb", "xdotool", "xclip"})
      if (!have_program(program)) GTEST_SKIP() << program << " is not installed";
    ASSERT_FALSE(display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(keymap_ready_) << "could not add the keys the tests type to the keymap";
    out_ = dir_.path() / "typed";
    {
      // The compose table comes from the locale named in the environment.
      // Frames go through the CPU driver with one rasteriser thread, the
      // same on every machine, GPU or not.
      zelta::test::ScopedEnv locale("LC_ALL", "en_US.UTF-8");
      zelta::test::ScopedEnv threads("LP_NUM_THREADS", "1");
      std::optional<zelta::test::ScopedEnv> driver;
      if (std::filesystem::exists(lavapipe_icd)) driver.emplace("VK_DRIVER_FILES", lavapipe_icd);
      demo_ = start_on(display(), {ZELTA_X11_DEMO, out_.string()});
    }
    ASSERT_GT(demo_, 0) << "could not start " << ZELTA_X11_DEMO;
    // By process as well as by title: the window of the last test's demo
    // may still be on its way out.
    ASSERT_TRUE(poll_until([&] {
      std::string found;
      if (!demo_running() ||
          run_on(display(), {"xdotool", "search", "--all", "--onlyvisible", "--pid",
                             std::to_string(demo_), "--name", std::string("^") + demo_title + "$"},
                 &found) != 0)
        return false;
      window_ = found.substr(0, found.find('\n'));
      return !window_.empty();
    })) << "the demo's window did not appear";
    ASSERT_EQ(run_on(display(), {"xdotool", "windowfocus", "--sync", window_}), 0);
#endif
  }

  void TearDown() override {
    if (demo_ <= 0) return;
    ::kill(demo_, SIGTERM);
    wait_exit(demo_);
  }

  static const std::string& display() { return server_->display(); }

  // Reaps the demo once it has ended; its exit status stays in exit_status_
  // (128 + the signal when a signal ended it).
  bool demo_running() {
    int status = 0;
    if (demo_ <= 0 || ::waitpid(demo_, &status, WNOHANG) != demo_) return demo_ > 0;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    demo_ = -1;
    return false;
  }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(run_on(display(), args), 0);
  }

  // Waits until the demo's output file holds exactly `want`.
  void expect_output(const std::string& want) {
    EXPECT_TRUE(poll_until([&] { return zelta::test::slurp(out_) == want || !demo_running(); }));
    EXPECT_EQ(zelta::test::slurp(out_), want);
  }

  std::string clipboard() {
    std::string text;
    // Bounded: an xclip left inside an unfinished transfer by a busy
    // machine would otherwise hold the test until ctest kills it.
    const int status = run_on(display(), {"timeout", "10", "xclip", "-selection", "clipboard", "-o"}, &text);
    return status == 0 ? text : "<none>";
  }

  // A dump of the demo's window taken with xwd.
  std::optional<Screenshot> screenshot() {
    const auto dump = dir_.path() / "window.xwd";
    if (run_on(display(), {"xwd", "-silent", "-id", window_, "-out", dump.string()}) != 0)
      return std::nullopt;
    return parse_xwd(zelta::test::slurp(dump));
  }

  static inline XServer* server_ = nullptr;
  static inline bool keymap_ready_ = false;
  zelta::test::TempDir dir_{"zelta-x11-demo"};
  std::filesystem::path out_;
  pid_t demo_ = -1;
  int exit_status_ = -1;
  std::string window_;
};

TEST_F(X11Demo, TypedCharactersReachTheProgram) {
  struct Case {
    const char* name;
    std::vector<std::string> xdotool;
    const char* typed;
  };
  const Case cases[] = {
      {"PlainLetters", {"type", "--delay", "20", "hello"}, "hello"},
      {"ShiftedCharacters", {"type", "--delay", "20", "Q!"}, "Q!"},
      // Bound keys and keys without text add nothing.
      {"KeysWithoutText", {"key", "--delay", "20", "F5", "Left", "ctrl+c", "x"}, "x"},
      {"NonAscii", {"type", "--delay", "20", "é€"}, "é€"},
      // The keys of a compose sequence type nothing until it completes.
      {"ComposeSequences",
       {"key", "--delay", "30", "Multi_key", "apostrophe", "e", "Multi_key", "o", "c", "y"},
       "é©y"},
      {"DeadKeys", {"key", "--delay", "30", "dead_acute", "e", "dead_diaeresis", "u"}, "éü"},
  };
  std::string all;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xdotool(c.xdotool);
    all += c.typed;
    expect_output(all);
  }
}

TEST_F(X11Demo, CopiedTextReachesOtherPrograms) {
  xdotool({"key", "ctrl+c"});
  EXPECT_TRUE(poll_until([&] { return clipboard() == demo_copied_text; }));
  EXPECT_EQ(clipboard(), demo_copied_text);
  EXPECT_EQ(zelta::test::slurp(out_), "") << "the bound key typed nothing";
  // The owner reads its own clipboard too.
  xdotool({"key", "ctrl+v"});
  expect_output(demo_copied_text);
}

TEST_F(X11Demo, PastesWhatAnotherProgramCopied) {
  std::string large;
  for (int line = 0; large.size() < (3 << 20); ++line)
    large += "line " + std::to_string(line) + ": ünïcödé text that fills a clipboard\n";
  struct Case {
    const char* name;
    std::string text;
  };
  // xclip sends anything over about 1 MiB in pieces (INCR).
  const Case cases[] = {{"Small", "pasted ünïcödé ✓"}, {"Large", large}};
  std::string all;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = dir_.path() / "clip";
    std::ofstream(source, std::ios::binary) << c.text;
    // xclip serves the selection from a background process of its own
    // until another program takes it; it owns it once -o reads it back.
    ASSERT_EQ(run_on(display(), {"xclip", "-selection", "clipboard", "-i", source.string()}), 0);
    ASSERT_TRUE(poll_until([&] { return clipboard() == c.text; }));
    xdotool({"key", "ctrl+v"});
    all += c.text;
    expect_output(all);
  }
}

TEST_F(X11Demo, ScreenshotShowsTheTextOnTheBackground) {
  if (!have_program("xwd")) GTEST_SKIP() << "xwd is not installed";
  // The first frame may still be on its way when the window is mapped.
  std::optional<Screenshot> shot;
  ASSERT_TRUE(poll_until([&] {
    shot = screenshot();
    return shot && ink_of(*shot).pixels > 0;
  })) << "no text drawn in the window";
  ASSERT_EQ(shot->width, demo_width);
  ASSERT_EQ(shot->height, demo_height);
  for (auto [x, y] : {std::pair{0, 0}, {demo_width - 1, 0}, {0, demo_height - 1},
                      {demo_width - 1, demo_height - 1}, {demo_width / 2, demo_height - 10}})
    EXPECT_TRUE(near(shot->at(x, y), demo_background, 2))
        << "at " << x << "," << y << ": " << std::hex << shot->at(x, y);
  // The title lies inside the padding, on one line.
  const Ink title = ink_of(*shot);
  EXPECT_GE(title.left, demo_padding - 1);
  EXPECT_GE(title.top, demo_padding - 1);
  EXPECT_LT(title.right, demo_width - demo_padding);
  EXPECT_LT(title.bottom, demo_height / 2);
  EXPECT_GT(title.pixels, 200);

  // What is typed is drawn on a line of its own below the title.
  xdotool({"type", "--delay", "20", "WWW"});
  Ink ink;
  EXPECT_TRUE(poll_until([&] {
    shot = screenshot();
    ink = shot ? ink_of(*shot) : Ink{};
    return ink.bottom > title.bottom + 10;
  })) << "the typed text was not drawn";
  EXPECT_GT(ink.pixels, title.pixels + 100);
  EXPECT_GE(ink.left, demo_padding - 1);
  EXPECT_LT(ink.bottom, demo_height - demo_padding);
}

TEST_F(X11Demo, ClosingTheWindowEndsTheProgram) {
  // What a window manager sends when the user closes the window.
  xcb_connection_t* c = xcb_connect(display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  auto atom = [&](std::string_view name) {
    auto* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t a = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  };
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = static_cast<xcb_window_t>(std::stoul(window_));
  ev.type = atom("WM_PROTOCOLS");
  ev.data.data32[0] = atom("WM_DELETE_WINDOW");
  ev.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // sent before we go
  xcb_disconnect(c);

  // It tears down its renderer and connection cleanly and in time.
  EXPECT_TRUE(poll_until([&] { return !demo_running(); })) << "the program did not end";
  EXPECT_EQ(exit_status_, 0);
}

TEST_F(X11Demo, IdleWindowUsesAlmostNoCpu) {
#if defined(__SANITIZE_THREAD__)
  // Every frame costs many times more under ThreadSanitizer: the window is
  // still drawing the typed text when the count starts, so the figure would
  // say nothing about a busy loop. The other builds check it.
  GTEST_SKIP() << "no CPU figure under ThreadSanitizer";
#endif
  // Some input first, so the window has drawn more than its first frame.
  xdotool({"type", "--delay", "20", "idle"});
  expect_output("idle");
  std::this_thread::sleep_for(500ms);  // let the last frame settle

  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  const long before = cpu_ticks(demo_);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(2s);
  const long after = cpu_ticks(demo_);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_GE(before, 0);
  ASSERT_GE(after, before);
  // A sanity check for a busy loop, not a measurement: a tenth of one core
  // leaves room for slow, shared machines.
  const double share = static_cast<double>(after - before) / ticks_per_second / seconds;
  EXPECT_LT(share, 0.10) << "an idle window used " << share * 100 << " % of a core";
  EXPECT_TRUE(demo_running());
}

}  // namespace
}  // namespace ui::x11::test

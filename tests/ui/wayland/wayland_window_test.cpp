// The Wayland back end against a real compositor: a private headless sway
// per test, windows drawn with software Vulkan, keys typed with wtype, the
// selections read and written with wl-clipboard, the tree read and the
// window resized with swaymsg.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "support/scoped.hpp"
#include "support/wayland_compositor.hpp"
#include "ui/gpu/gpu.hpp"
#include "ui/gpu/window_renderer.hpp"
#include "ui/platform/wayland/wayland_platform.hpp"
#include "ui/x11/x_server.hpp"

namespace ui::wl::test {
namespace {

using zelta::test::ChildProcess;
using zelta::test::SpawnOptions;
using zelta::test::TempDir;
using zelta::test::WaylandCompositor;
using ui::x11::test::pump_until;
using namespace std::chrono_literals;

// Writes down what the window hears and draws each frame it is asked for,
// so the compositor maps the window (a surface without a buffer is never
// shown, and never gets the keyboard).
struct DrawingRecorder : ui::x11::test::Recorder {
  PlatformWindow* window = nullptr;
  std::shared_ptr<Gpu> gpu;
  std::unique_ptr<WindowRenderer> renderer;
  std::string error;
  SizePx drawn;  // the size of the last frame drawn

  SizePx size_px() const {
    const Size s = window->bounds().size;
    const float scale = window->scale_factor();
    return {static_cast<std::uint32_t>(s.width * scale + 0.5f), static_cast<std::uint32_t>(s.height * scale + 0.5f)};
  }
  // As the framework does: a new size or scale wants a new frame.
  void on_bounds_changed() override {
    ++bounds_changes;
    if (window != nullptr) window->request_frame();
  }
  void on_frame() override {
    ++frames;
    if (window == nullptr) return;
    if (!renderer) {
      auto native = window->native_surface();
      auto made = WindowRenderer::create(gpu, WaylandWindowHandle{native->display, reinterpret_cast<void*>(native->window)},
                                         size_px());
      if (!made) {
        error = made.error();
        return;
      }
      renderer = std::move(made.value());
    }
    drawn = size_px();
    renderer->resize(drawn);
    FrameOptions options;
    options.scale = window->scale_factor();
    options.clear = Hsla{0.6f, 0.5f, 0.3f, 1};
    if (auto drawn = renderer->draw(Scene{}, {}, options); !drawn) error = drawn.error();
  }
};

class WaylandWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WaylandCompositor::available(WaylandCompositor::Kind::Sway)) GTEST_SKIP() << "sway is not installed";
    compositor_ = std::make_unique<WaylandCompositor>();
    ASSERT_FALSE(compositor_->socket().empty()) << "sway did not start: " << compositor_->log();
    auto platform = WaylandPlatform::connect(socket_path().c_str());
    ASSERT_TRUE(platform) << platform.error();
    platform_ = std::move(platform.value());
    GpuOptions gpu_options;
    gpu_options.wayland_surfaces = true;
    auto gpu = Gpu::create(gpu_options);
    ASSERT_TRUE(gpu) << gpu.error();
    gpu_ = gpu.value();
  }
  void TearDown() override {
    recorders_.clear();
    platform_.reset();
  }

  std::string socket_path() const {
    return compositor_->env().at("XDG_RUNTIME_DIR") + "/" + compositor_->socket();
  }

  // A window that has drawn its first frame; on `platform` when given (a
  // second client), else on the test's own.
  std::unique_ptr<PlatformWindow> open(DrawingRecorder& rec, WindowOptions options = {},
                                       WaylandPlatform* platform = nullptr) {
    if (platform == nullptr) platform = platform_.get();
    if (options.title.empty()) options.title = "wl-test";
    if (options.app_id.empty()) options.app_id = "zelta.test";
    rec.gpu = gpu_;
    auto w = platform->open_window(options, rec);
    EXPECT_TRUE(w) << w.error();
    if (!w) return nullptr;
    rec.window = w.value().get();
    w.value()->request_frame();
    EXPECT_TRUE(pump_until(*platform, [&] { return rec.frames > 0; })) << "no frame";
    EXPECT_EQ(rec.error, "");
    return std::move(w.value());
  }

  // Runs a tool while the platform keeps dispatching (it may be waiting for
  // our answers, as wl-paste does for our selection); its exit status.
  int run_pumping(const std::vector<std::string>& argv, const std::string& stdin_file = {},
                  const std::string& stdout_file = {}) {
    SpawnOptions o;
    o.argv = argv;
    o.argv[0] = zelta::test::program_path(argv[0]);
    o.set = compositor_->env();
    o.unset = {"DISPLAY"};
    std::vector<std::string> wrapped;
    if (!stdin_file.empty() || !stdout_file.empty()) {
      // Redirections through a shell; the names are the test's own.
      std::string cmd = "exec";
      for (const auto& a : o.argv) cmd += " '" + a + "'";
      if (!stdin_file.empty()) cmd += " < '" + stdin_file + "'";
      if (!stdout_file.empty()) cmd += " > '" + stdout_file + "'";
      o.argv = {"/bin/sh", "-c", cmd};
    }
    ChildProcess child(o);
    std::optional<int> status;
    pump_until(*platform_, [&] { return (status = child.wait_exit(0ms)).has_value(); }, 30s);
    return status.value_or(-1);
  }

  std::string tree() {
    std::string out;
    compositor_->run({"swaymsg", "-t", "get_tree"}, &out);
    return out;
  }

  std::unique_ptr<WaylandCompositor> compositor_;
  std::unique_ptr<WaylandPlatform> platform_;
  std::shared_ptr<Gpu> gpu_;
  std::vector<std::unique_ptr<DrawingRecorder>> recorders_;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(WaylandWindowTest, OpensWithTitleAppIdAndServerDecorationsAtTheOrigin) {
  DrawingRecorder rec;
  WindowOptions options;
  options.title = "first title";
  options.app_id = "x.y";
  options.min_size = Size{400, 300};
  auto w = open(rec, options);
  ASSERT_TRUE(w);
  EXPECT_NE(tree().find("\"app_id\": \"x.y\""), std::string::npos);
  w->set_title("second title");
  EXPECT_TRUE(pump_until(*platform_, [&] { return tree().find("\"name\": \"second title\"") != std::string::npos; }));
  // A program in a pane chooses the title: one longer than a Wayland
  // message can carry is cut where a character starts, and the window
  // stays connected.
  std::string long_title = "x";
  for (int i = 0; i < 30'000; ++i) long_title += "\u4e2d";
  w->set_title(long_title);
  EXPECT_TRUE(pump_until(*platform_, [&] { return tree().find("\"name\": \"x\u4e2d\u4e2d") != std::string::npos; }));
  EXPECT_NE(tree().find("\u4e2d\","), std::string::npos) << "cut inside a character";
  const int frames = rec.frames;
  w->request_frame();
  EXPECT_TRUE(pump_until(*platform_, [&] { return rec.frames > frames; })) << "no frame after the long title";
  // No global position on Wayland; the size is the tile sway gave.
  const Bounds b = w->bounds();
  EXPECT_EQ(b.origin.x, 0);
  EXPECT_EQ(b.origin.y, 0);
  EXPECT_GT(b.size.width, 1000);
  EXPECT_GT(b.size.height, 600);
  EXPECT_TRUE(w->is_active());
  EXPECT_EQ(w->scale_factor(), 1);
  // Sway offers xdg-decoration and draws the title bar: "border normal".
  EXPECT_NE(tree().find("\"border\": \"normal\""), std::string::npos);
}

TEST_F(WaylandWindowTest, TypedKeysArriveWithNamesTextAndModifiers) {
  if (!zelta::test::have_program("wtype")) GTEST_SKIP() << "wtype is not installed";
  DrawingRecorder rec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  ASSERT_TRUE(pump_until(*platform_, [&] { return w->is_active(); }));
  // The compositor's lasting keyboard gave the window a keyboard when it
  // connected (support/wayland_compositor.hpp); the first key after a
  // wtype's keymap upload can still be lost, so a shift press and release
  // go first.
  ASSERT_EQ(run_pumping({"wtype", "-M", "shift", "-m", "shift", "aZ ="}), 0);
  ASSERT_EQ(run_pumping({"wtype", "-M", "shift", "-m", "shift", "-M", "ctrl", "c", "-m", "ctrl", "-k", "Return"}), 0);
  ASSERT_TRUE(pump_until(*platform_, [&] { return rec.keys_down().size() >= 6; }))
      << rec.keys_down().size() << " keys, " << rec.inputs.size() << " inputs";
  const auto keys = rec.keys_down();
  ASSERT_EQ(keys.size(), 6u);
  EXPECT_EQ(keys[0].key, "a");
  EXPECT_EQ(keys[0].text, "a");
  EXPECT_EQ(keys[1].text, "Z");  // wtype maps each character to a key of its own: no shift
  EXPECT_EQ(keys[2].key, "space");
  EXPECT_EQ(keys[3].text, "=");
  EXPECT_EQ(keys[4].key, "c");
  EXPECT_TRUE(keys[4].modifiers.control);
  EXPECT_EQ(keys[4].text, "");
  EXPECT_EQ(keys[5].key, "enter");
}

TEST_F(WaylandWindowTest, ResizeAndOutputScaleComeFromTheCompositor) {
  DrawingRecorder rec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  // swaymsg gives up waiting for sway's answer after 3 s, which a loaded
  // machine can pass though sway carries the command out: each runs while
  // this platform keeps answering sway, and the window says what happened.
  // Floating first, so the size asked for is the window's own.
  const int changes_before = rec.bounds_changes;
  run_pumping({"swaymsg", "[app_id=zelta.test] floating enable"});
  ASSERT_TRUE(pump_until(*platform_, [&] { return rec.bounds_changes > changes_before; }));
  // The size sway sets is the container's; the title bar and borders take
  // some of it. A resize sway takes while it still applies the floating
  // change can be undone by it: ask again until it holds.
  auto near = [](float a, float b) { return a <= b && a > b - 40; };
  bool resized = false;
  for (int attempt = 0; attempt < 5 && !resized; ++attempt) {
    run_pumping({"swaymsg", "[app_id=zelta.test] resize set 600 400"});
    resized = pump_until(*platform_, [&] { return near(w->bounds().size.width, 600) && near(w->bounds().size.height, 400); },
                         3s);
  }
  EXPECT_TRUE(resized) << w->bounds().size.width << "x" << w->bounds().size.height;
  EXPECT_GT(rec.bounds_changes, 0);

  run_pumping({"swaymsg", "output HEADLESS-1 scale 2"});
  // Frames at the new scale draw twice the pixels of the logical size
  // (which sway may change too as the output shrinks to 640 × 400).
  auto doubled = [&] {
    const Size s = w->bounds().size;
    return rec.drawn == SizePx{static_cast<std::uint32_t>(s.width * 2), static_cast<std::uint32_t>(s.height * 2)};
  };
  EXPECT_TRUE(pump_until(*platform_, [&] { return w->scale_factor() == 2 && doubled(); }))
      << rec.drawn.width << "x" << rec.drawn.height;
  EXPECT_EQ(rec.error, "");
  EXPECT_EQ(platform_->scale_factor(), 2);
}

// The screen a saved frame is fitted to was the mode divided by wl_output's
// whole-number scale, with no transform: sway announces scale 1.5 as 2, so
// a frame that fit was cut to 2/3 of the screen, and a turned screen kept
// its unturned sides. Sway offers xdg-output,
// whose logical size knows both.
TEST_F(WaylandWindowTest, PrimaryDisplayIsTheOutputsLogicalSize) {
  struct Case {
    const char* command;
    float width, height;
  };
  const Case cases[] = {
      {"output HEADLESS-1 scale 1.5", 1280 / 1.5f, 800 / 1.5f},
      {"output HEADLESS-1 scale 1 transform 90", 800, 1280},
      {"output HEADLESS-1 scale 2 transform 270", 400, 640},
      {"output HEADLESS-1 scale 1 transform normal", 1280, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    run_pumping({"swaymsg", c.command});
    std::optional<Bounds> b;
    EXPECT_TRUE(pump_until(*platform_, [&] {
      b = platform_->primary_display_bounds();
      return b && std::abs(b->size.width - c.width) < 1 && std::abs(b->size.height - c.height) < 1;
    })) << (b ? b->size.width : -1) << "x" << (b ? b->size.height : -1);
  }
}

TEST_F(WaylandWindowTest, ClipboardAndPrimaryBothWaysIncludingALargeText) {
  for (const char* tool : {"wl-copy", "wl-paste", "wtype"})
    if (!zelta::test::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  DrawingRecorder rec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  // Focused, so the key presses below reach it.
  ASSERT_TRUE(pump_until(*platform_, [&] { return w->is_active(); }));
  TempDir dir;
  // 3 MiB of text in every byte value a line of text may hold.
  std::string big;
  std::mt19937 rng(7);
  while (big.size() < (3u << 20)) big += static_cast<char>(0x20 + rng() % 95);
  const std::string big_file = (dir.path() / "big").string();
  std::ofstream(big_file, std::ios::binary) << big;

  struct Case {
    const char* name;
    bool primary;
    std::string text;
  };
  const Case cases[] = {{"Clipboard", false, "clip ✓ text"}, {"Primary", true, "primary text"},
                        {"LargeClipboard", false, big}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taking a selection needs the serial of an input event newer than the
    // selection's, as when a user copies: a key press gives one.
    ASSERT_EQ(run_pumping({"wtype", "-M", "shift", "-m", "shift"}), 0);
    // Ours, read by another program and by ourselves (from memory).
    if (c.primary)
      platform_->write_primary(c.text);
    else
      platform_->write_clipboard(ClipboardItem::text(c.text));
    const std::string out = (dir.path() / (std::string(c.name) + ".out")).string();
    std::vector<std::string> paste = {"wl-paste", "--no-newline"};
    if (c.primary) paste.push_back("--primary");
    // The compositor takes the selection when it gets to our request,
    // which may be after wl-paste has looked.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!(run_pumping(paste, {}, out) == 0 && slurp(out) == c.text) && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_TRUE(slurp(out) == c.text) << slurp(out).size() << " bytes";
    const std::string ours = c.primary ? platform_->read_primary().value_or("")
                                       : platform_->read_clipboard().value_or(ClipboardItem{}).joined_text();
    EXPECT_TRUE(ours == c.text);

    // Another program's, read by us.
    const std::string in = (dir.path() / (std::string(c.name) + ".in")).string();
    const std::string theirs = c.text + " from them";
    std::ofstream(in, std::ios::binary) << theirs;
    std::vector<std::string> copy = {"wl-copy"};
    if (c.primary) copy.push_back("--primary");
    ASSERT_EQ(run_pumping(copy, in), 0);
    std::string got;
    EXPECT_TRUE(pump_until(*platform_, [&] {
      got = c.primary ? platform_->read_primary().value_or("")
                      : platform_->read_clipboard().value_or(ClipboardItem{}).joined_text();
      return got == theirs;
    })) << got.size() << " bytes";
  }
  compositor_->run({"wl-copy", "--clear"});
  compositor_->run({"wl-copy", "--primary", "--clear"});
}

// A program in a pane copied (OSC 52) while another program had the
// keyboard: the compositor took our source, but shows selections only to
// the focused client, so the round trip after the request passed in
// silence, that silence was taken for a refusal and the source destroyed,
// and the clipboard was left empty. A refusal a
// focused window sees (a stale serial) still drops the copy at once.
TEST_F(WaylandWindowTest, ACopyMadeWithoutTheKeyboardStaysUntilTheCompositorShowsAnother) {
  for (const char* tool : {"wl-copy", "wl-paste"})
    if (!zelta::test::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  DrawingRecorder rec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  ASSERT_TRUE(pump_until(*platform_, [&] { return w->is_active(); }));
  TempDir dir;
  const std::string out = (dir.path() / "out").string();
  const std::string in = (dir.path() / "in").string();
  auto paste = [&](bool primary) {
    std::vector<std::string> argv = {"wl-paste", "--no-newline"};
    if (primary) argv.push_back("--primary");
    std::ofstream(out, std::ios::trunc);
    return run_pumping(argv, {}, out) == 0 ? slurp(out) : std::string("(no selection)");
  };
  auto copy_theirs = [&](bool primary, const std::string& text) {
    std::ofstream(in, std::ios::binary | std::ios::trunc) << text;
    std::vector<std::string> argv = {"wl-copy"};
    if (primary) argv.push_back("--primary");
    ASSERT_EQ(run_pumping(argv, in), 0);
  };
  auto ours = [&](bool primary) {
    return primary ? platform_->read_primary().value_or("")
                   : platform_->read_clipboard().value_or(ClipboardItem{}).joined_text();
  };
  auto write = [&](bool primary, const std::string& text) {
    if (primary)
      platform_->write_primary(text);
    else
      platform_->write_clipboard(ClipboardItem::text(text));
  };
  // Another client's window takes the keyboard when it maps.
  auto other_platform = WaylandPlatform::connect(socket_path().c_str());
  ASSERT_TRUE(other_platform) << other_platform.error();
  DrawingRecorder other_rec;
  std::unique_ptr<PlatformWindow> other;
  auto take_focus = [&] {
    WindowOptions options;
    options.app_id = "zelta.other";
    other = open(other_rec, options, other_platform.value().get());
    ASSERT_TRUE(other);
    ASSERT_TRUE(pump_until(*platform_, [&] { return !w->is_active(); }));
  };
  auto give_focus_back = [&] {
    other.reset();
    other_rec.renderer.reset();
    other_platform.value()->dispatch_events();
    ASSERT_TRUE(pump_until(*platform_, [&] { return w->is_active(); }));
  };

  copy_theirs(false, "precious");
  copy_theirs(true, "precious");
  take_focus();
  for (const bool primary : {false, true}) {
    SCOPED_TRACE(primary ? "primary" : "clipboard");
    // Our serial (the keyboard's leave) is newer than their copy's: taken.
    write(primary, "unfocused");
    std::string got;
    EXPECT_TRUE(pump_until(*platform_, [&] { return (got = paste(primary)) == "unfocused"; }, 10s)) << got;
    EXPECT_EQ(ours(primary), "unfocused");
  }
  // Unfocused again after a newer copy of theirs, our request is refused
  // in silence: until the focus comes back our own text is all we know.
  copy_theirs(false, "theirs");
  write(false, "refused");
  EXPECT_EQ(paste(false), "theirs");
  give_focus_back();
  std::string got;
  EXPECT_TRUE(pump_until(*platform_, [&] { return (got = ours(false)) == "theirs"; })) << got;
  EXPECT_EQ(ours(true), "unfocused");  // the primary one was taken, and is still ours
  // Focused, a refusal shows at the round trip.
  copy_theirs(false, "theirs again");
  write(false, "stale serial");
  EXPECT_TRUE(pump_until(*platform_, [&] { return (got = ours(false)) == "theirs again"; })) << got;
  compositor_->run({"wl-copy", "--clear"});
  compositor_->run({"wl-copy", "--primary", "--clear"});
}

TEST_F(WaylandWindowTest, CompositorGoingAwayAsksEveryWindowToCloseWithoutSpinning) {
  DrawingRecorder a, b;
  auto wa = open(a);
  auto wb = open(b);
  ASSERT_TRUE(wa && wb);
  compositor_->stop();
  ASSERT_TRUE(pump_until(*platform_, [&] { return a.close_requests > 0 && b.close_requests > 0; }));
  EXPECT_NE(platform_->error(), "");
  // The dead socket is no longer waited on: once what was pending is
  // handled, the fd stays quiet.
  platform_->dispatch_events();
  pollfd p{platform_->fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 200), 0);
  wa.reset();
  wb.reset();
  DrawingRecorder c;
  EXPECT_FALSE(platform_->open_window({}, c));
}

// The back end the environment picks, with real servers behind it.
TEST(WaylandBackendChoice, UnreachableCompositorFallsBackToX11ElseExplains) {
  if (!WaylandCompositor::available(WaylandCompositor::Kind::Sway)) GTEST_SKIP() << "sway is not installed";
  zelta::test::XServer x;
  WaylandCompositor sway;
  ASSERT_FALSE(sway.socket().empty());
  const std::string sway_socket = sway.env().at("XDG_RUNTIME_DIR") + "/" + sway.socket();
  const char* saved_wayland = std::getenv("WAYLAND_DISPLAY");
  const char* saved_display = std::getenv("DISPLAY");
  const std::string keep_wayland = saved_wayland ? saved_wayland : "";
  const std::string keep_display = saved_display ? saved_display : "";
  auto set = [](const char* name, const std::string* value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  };
  const std::string nowhere = "/nonexistent/wayland-9";
  const std::string empty;
  struct Case {
    const char* name;
    const std::string* wayland;
    const std::string* display;
    std::string_view platform;
  };
  const Case cases[] = {
      {"BothSetWaylandWins", &sway_socket, &x.display(), "wayland"},
      {"EmptyWaylandDisplayIsX11", &empty, &x.display(), "x11"},
      {"UnreachableSocketWithDisplayIsX11", &nowhere, &x.display(), "x11"},
      {"UnreachableSocketAloneIsHeadless", &nowhere, nullptr, "headless"},
      {"NeitherIsHeadless", nullptr, nullptr, "headless"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.display != nullptr && c.display->empty()) continue;  // no Xvfb here
    set("WAYLAND_DISPLAY", c.wayland);
    set("DISPLAY", c.display);
    auto platform = make_platform(Backend::Auto);
    EXPECT_EQ(platform->name(), c.platform);
    if (c.platform == "headless") {
      ui::x11::test::Recorder rec;
      auto w = platform->open_window({}, rec);
      ASSERT_FALSE(w);
      if (c.wayland != nullptr) {
        EXPECT_NE(w.error().find("cannot connect to the Wayland compositor"), std::string::npos) << w.error();
      }
    }
  }
  set("WAYLAND_DISPLAY", saved_wayland ? &keep_wayland : nullptr);
  set("DISPLAY", saved_display ? &keep_display : nullptr);
}

}  // namespace
}  // namespace ui::wl::test

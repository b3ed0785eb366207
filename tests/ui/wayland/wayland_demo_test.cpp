// The demo program on a private headless sway: a large text another
// program copied is pasted byte for byte, and what the demo copies reaches
// other programs through the clipboard and the primary selection.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/process.hpp"
#include "support/scoped.hpp"
#include "support/wayland_compositor.hpp"

namespace {

using zelta::test::ChildProcess;
using zelta::test::TempDir;
using zelta::test::WaylandCompositor;
using namespace std::chrono_literals;

#ifndef ZELTA_X11_DEMO
#error "the test needs the demo program's path"
#endif

// A file that does not exist yet reads as an empty string, so this can be polled before the demo
// has written anything.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The condition is tested before the clock, so one that already holds succeeds whatever the
// timeout. The deadline is looked at only between calls: a slow `done` can overrun it.
bool poll_until(const std::function<bool()>& done, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

TEST(WaylandDemo, PastesALargeCopiedTextAndCopiesForOthers) {
  for (const char* tool : {"sway", "swaymsg", "wtype", "wl-copy", "wl-paste"})
    if (!zelta::test::have_program(tool)) GTEST_SKIP() << "needs " << tool;
  WaylandCompositor sway;
  ASSERT_FALSE(sway.socket().empty()) << sway.log();
  // Declared before the child, so the directory and the compositor are destroyed after it.
  TempDir dir;
  const std::string out = (dir.path() / "out").string();
  zelta::test::SpawnOptions o;
  o.argv = {ZELTA_X11_DEMO, out};
  o.set = sway.env();
  o.set["LP_NUM_THREADS"] = "1";
  // With no DISPLAY an X11 client has no default server, so the demo cannot end up on the X server
  // of the desktop running the test.
  o.unset = {"DISPLAY"};
  o.err = dir.path() / "demo.err";
  ChildProcess demo(o);
  ASSERT_TRUE(demo.started());
  std::string tree;
  // A demo that exits also ends the wait, which is why it is checked again below. The match is on
  // the exact JSON text, including the space after the colon.
  ASSERT_TRUE(poll_until([&] {
    sway.run({"swaymsg", "-t", "get_tree"}, &tree);
    return tree.find("\"app_id\": \"zelta-x11-demo\"") != std::string::npos || !demo.running();
  }, 60s)) << slurp(o.err);
  ASSERT_TRUE(demo.running()) << slurp(o.err);

  // 3 MiB of printable text, copied by another program, pasted with ctrl-v.
  std::string big;
  // The fixed seed gives the same text on each run. Bytes run from 0x20 to 0x20 + 94 = 0x7e, so
  // there are no newlines.
  std::mt19937 rng(11);
  while (big.size() < (3u << 20)) big += static_cast<char>(0x20 + rng() % 95);
  const std::string big_file = (dir.path() / "big").string();
  // The temporary stream closes at the end of this statement, so the file is complete before
  // wl-copy opens it.
  std::ofstream(big_file, std::ios::binary) << big;
  ASSERT_EQ(sway.run({"sh", "-c", "exec wl-copy < '" + big_file + "'"}), 0);
  ASSERT_EQ(sway.run({"wtype", "-M", "shift", "-m", "shift", "-M", "ctrl", "v", "-m", "ctrl"}), 0);
  // Waits on size alone; too much output ends the wait as well and fails the comparison below,
  // which prints a byte count instead of 3 MiB of text.
  EXPECT_TRUE(poll_until([&] { return slurp(out).size() >= big.size(); }, 60s)) << slurp(out).size() << " bytes";
  EXPECT_TRUE(slurp(out) == big) << slurp(out).size() << " bytes";

  // ctrl-c: the demo's text, for wl-paste from both selections.
  ASSERT_EQ(sway.run({"wtype", "-M", "shift", "-m", "shift", "-M", "ctrl", "c", "-m", "ctrl"}), 0);
  for (const bool primary : {false, true}) {
    SCOPED_TRACE(primary ? "primary" : "clipboard");
    std::string pasted;
    // Without this flag wl-paste may add a newline, and the exact comparison would fail.
    std::vector<std::string> paste = {"wl-paste", "--no-newline"};
    if (primary) paste.push_back("--primary");
    // Retried because the clipboard can still hold the large text until the demo has taken it
    // over.
    EXPECT_TRUE(poll_until([&] { return sway.run(paste, &pasted) == 0 && pasted == "copied from x11-demo"; }, 30s))
        << pasted;
  }
}

}  // namespace

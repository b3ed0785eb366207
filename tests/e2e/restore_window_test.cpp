// Pinned workspaces as a user meets them across restarts: bash in zelta on
// a private X server with a temporary HOME and a hand-written
// workspaces.json. The split tab comes back and its pane's startup command
// runs in the saved directory; started with --no-startup-commands the
// command stays unrun but is written again with the next save.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/poll.hpp"
#include "support/process.hpp"
#include "support/scoped.hpp"
#include "support/xvfb.hpp"
#include "support/zelta_launch.hpp"

namespace {

namespace fs = std::filesystem;
using zelta::test::have_program;
using zelta::test::poll_until;
using zelta::test::run_on;
using zelta::test::slurp;
using zelta::test::start_zelta;
using zelta::test::TempDir;
using zelta::test::XServer;
using zelta::test::zelta_windows;

TEST(RestoreWindow, PinnedSplitComesBackAndItsCommandRunsUnlessSkipped) {
  if (!have_program("Xvfb") || !have_program("xdotool") || !have_program("bash"))
    GTEST_SKIP() << "needs Xvfb, xdotool and bash";
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const std::string& display = server.display();
  TempDir home, work, scratch;
  const fs::path saved = home.path() / ".cache/zelta/workspaces.json";
  fs::create_directories(saved.parent_path());
  const std::string dir = work.path().string();
  std::ofstream(saved) << R"({"version": 3, "workspaces": [{"name": "dev", "active_tab": 0, "tabs": [
    {"layout": {"split": {"axis": "horizontal", "children": [{"leaf": {"cwd": ")" << dir << R"("}},
      {"leaf": {"cwd": ")" << dir << R"(", "command": "echo restored > marker"}}], "ratios": [0.5, 0.5]}},
     "active": 0, "title": "build"}]}]})";
  const fs::path marker = work.path() / "marker";
  auto err = [&] { return slurp(scratch.path() / "zelta.err"); };

  // The command runs once its shell is ready, in the saved directory.
  {
    auto zelta = start_zelta({.display = display, .home = home.path(), .scratch = scratch.path()});
    ASSERT_TRUE(zelta.started());
    ASSERT_TRUE(poll_until([&] { return zelta_windows(display).size() == 1; }, std::chrono::seconds(60))) << err();
    ASSERT_TRUE(poll_until([&] { return slurp(marker) == "restored\n"; }, std::chrono::seconds(60))) << err();
    run_on(display, {"xdotool", "key", "--window", zelta_windows(display)[0], "ctrl+shift+q"});
    EXPECT_EQ(zelta.wait_exit(std::chrono::seconds(30)), 0) << err();
  }
  // The server frees a client's windows after its exit is seen here: wait,
  // or the next lookup can return the old window.
  ASSERT_TRUE(poll_until([&] { return zelta_windows(display).empty(); }, std::chrono::seconds(30)));
  // xdotool presses the focused window's keys through the server itself; when
  // zelta quits and its window goes between the press and the release,
  // xdotool fails on the window and never releases them. The server then
  // repeats ctrl+shift+q into the next launch, which quits. Release them.
  run_on(display, {"xdotool", "keyup", "ctrl+shift+q"});

  // Skipped for this launch: the same layout, no marker; a cd in the
  // focused (first) pane saves the file again, command included.
  fs::remove(marker);
  auto zelta = start_zelta(
      {.args = {"--no-startup-commands"}, .display = display, .home = home.path(), .scratch = scratch.path()});
  ASSERT_TRUE(zelta.started());
  ASSERT_TRUE(poll_until([&] { return zelta_windows(display).size() == 1; }, std::chrono::seconds(60))) << err();
  const std::string window = zelta_windows(display)[0];
  const fs::path moved = work.path() / "moved.txt";
  ASSERT_EQ(run_on(display, {"xdotool", "type", "--window", window, "cd / && echo moved > '" + moved.string() + "'"}),
            0);
  ASSERT_EQ(run_on(display, {"xdotool", "key", "--window", window, "Return"}), 0);
  ASSERT_TRUE(poll_until([&] { return slurp(moved) == "moved\n"; }, std::chrono::seconds(60))) << err();
  ASSERT_TRUE(poll_until([&] { return slurp(saved).find(R"("cwd": "/")") != std::string::npos; },
                         std::chrono::seconds(60)))
      << slurp(saved);
  const std::string text = slurp(saved);
  EXPECT_NE(text.find(R"("command": "echo restored > marker")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("title": "build")"), std::string::npos) << text;
  struct stat st {};
  ASSERT_EQ(::stat(saved.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(marker));
  run_on(display, {"xdotool", "key", "--window", window, "ctrl+shift+q"});
  EXPECT_EQ(zelta.wait_exit(std::chrono::seconds(30)), 0) << err();
}

}  // namespace

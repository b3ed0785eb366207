// Windows and panes as a user meets them: bash in zelta on a private X
// server with a temporary HOME. A new window starts in the focused shell's
// directory, the window-close key closes the focused pane and with it its
// window, "exit" ends the program with status 0, and a resized frame is
// saved and opens the next start.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pane_sync.hpp"
#include "support/poll.hpp"
#include "support/process.hpp"
#include "support/scoped.hpp"
#include "support/xvfb.hpp"
#include "support/zelta_launch.hpp"

namespace {

namespace fs = std::filesystem;
using zelta::test::window_size;
using zelta::test::poll_until;
using zelta::test::slurp;
using zelta::test::have_program;
using zelta::test::run_on;
using zelta::test::start_zelta;
using zelta::test::TempDir;
using zelta::test::XServer;
using zelta::test::zelta_windows;

void type_line(const std::string& display, const std::string& window, const std::string& text) {
  ASSERT_EQ(run_on(display, {"xdotool", "type", "--window", window, text}), 0);
  ASSERT_EQ(run_on(display, {"xdotool", "key", "--window", window, "Return"}), 0);
}

// The numbers of window.txt.
std::vector<float> saved_numbers(const fs::path& home) {
  std::istringstream in(slurp(home / ".cache/zelta/window.txt"));
  std::vector<float> numbers;
  for (float v; in >> v;) numbers.push_back(v);
  return numbers;
}

TEST(WorkspaceWindow, NewWindowInTheShellsDirectoryCloseKeyExitAndTheSavedFrame) {
  if (!have_program("Xvfb") || !have_program("xdotool") || !have_program("bash"))
    GTEST_SKIP() << "needs Xvfb, xdotool and bash";
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const std::string& display = server.display();
  TempDir home, work, scratch;
  auto zelta = start_zelta(
      {.args = {work.path().string()}, .display = display, .home = home.path(), .scratch = scratch.path()});
  ASSERT_TRUE(zelta.started());
  auto err = [&] { return slurp(scratch.path() / "zelta.err"); };
  ASSERT_TRUE(poll_until([&] { return zelta_windows(display).size() == 1; }, std::chrono::seconds(60))) << err();
  const std::string first = zelta_windows(display)[0];

  // After cd, the pane learns the directory from the shell's next output.
  type_line(display, first, "mkdir sub && cd sub && echo ready > ../ready.txt");
  ASSERT_TRUE(poll_until([&] { return slurp(work.path() / "ready.txt") == "ready\n"; }, std::chrono::seconds(60)))
      << err();
  // The prompt after that command tells the pane the directory; once the
  // shell has the answer to a colour query, the pane has handled that prompt.
  const fs::path answer = work.path() / "answer.txt";
  type_line(display, first, zelta::test::colour_query_line(answer));
  ASSERT_TRUE(poll_until([&] { return zelta::test::colour_answered(answer); }, std::chrono::seconds(60)))
      << slurp(answer) << err();
  // Typed to the focused window: the new window takes the focus, and given a
  // window, xdotool sends the keys it releases after that to the old window
  // as events of its own, so the server still holds "n" down and repeats it
  // into the new window's shell.
  ASSERT_EQ(run_on(display, {"xdotool", "windowfocus", "--sync", first}), 0);
  ASSERT_EQ(run_on(display, {"xdotool", "key", "ctrl+shift+n"}), 0);
  ASSERT_TRUE(poll_until([&] { return zelta_windows(display).size() == 2; }, std::chrono::seconds(60))) << err();
  std::string second;
  for (const std::string& id : zelta_windows(display))
    if (id != first) second = id;
  ASSERT_FALSE(second.empty());
  const fs::path where = work.path() / "where.txt";
  type_line(display, second, "pwd > '" + where.string() + "'");
  ASSERT_TRUE(poll_until([&] { return slurp(where).ends_with("\n"); }, std::chrono::seconds(60))) << err();
  EXPECT_EQ(fs::canonical(slurp(where).substr(0, slurp(where).size() - 1)), fs::canonical(work.path() / "sub"));

  // The close key closes the new window's only pane, and so the window.
  // Typed to the focused window: given the window, xdotool fails on the
  // closed window before it releases the keys, and the held keys repeat
  // into the next window.
  ASSERT_EQ(run_on(display, {"xdotool", "windowfocus", "--sync", second}), 0);
  ASSERT_EQ(run_on(display, {"xdotool", "key", "ctrl+shift+w"}), 0);
  ASSERT_TRUE(poll_until([&] { return zelta_windows(display).size() == 1; }, std::chrono::seconds(30))) << err();
  EXPECT_EQ(zelta_windows(display)[0], first);
  EXPECT_TRUE(zelta.running());

  // A resized frame is written within about a second.
  ASSERT_EQ(run_on(display, {"xdotool", "windowsize", first, "900", "650"}), 0);
  ASSERT_TRUE(poll_until([&] {
    const auto n = saved_numbers(home.path());
    return n.size() == 4 && n[2] == 900 && n[3] == 650;
  }, std::chrono::seconds(30))) << slurp(home.path() / ".cache/zelta/window.txt");

  // exit in the last pane ends the program with status 0. Typed to the
  // focused window, as above: the window may be gone before xdotool sends
  // it the release of Return, and sent to a window that fails.
  ASSERT_EQ(run_on(display, {"xdotool", "windowfocus", "--sync", first}), 0);
  ASSERT_EQ(run_on(display, {"xdotool", "type", "exit"}), 0);
  ASSERT_EQ(run_on(display, {"xdotool", "key", "Return"}), 0);
  EXPECT_EQ(zelta.wait_exit(std::chrono::seconds(30)), 0) << err();
  // The server frees the old window after the exit is seen here.
  ASSERT_TRUE(poll_until([&] { return zelta_windows(display).empty(); }, std::chrono::seconds(30)));

  // The next start opens at the saved frame.
  auto again = start_zelta(
      {.args = {work.path().string()}, .display = display, .home = home.path(), .scratch = scratch.path()});
  ASSERT_TRUE(again.started());
  ASSERT_TRUE(poll_until([&] { return zelta_windows(display).size() == 1; }, std::chrono::seconds(60))) << err();
  const std::string reopened = zelta_windows(display)[0];
  EXPECT_EQ(window_size(display, reopened), (std::pair{900, 650}));
  run_on(display, {"xdotool", "key", "--window", reopened, "ctrl+shift+q"});
  EXPECT_EQ(again.wait_exit(std::chrono::seconds(30)), 0) << err();
}

}  // namespace

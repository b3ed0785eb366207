// The palette and the history as a user meets them: bash in zelta on a
// private X server with a temporary HOME. A command picked from the history
// is typed at the prompt for the user to finish (Enter) or run at once
// (Ctrl+Enter); a palette row runs its action with the keys on the pane the
// action made, not on the one that had them.

#include <chrono>
#include <filesystem>
#include <fstream>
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
using zelta::test::have_program;
using zelta::test::poll_until;
using zelta::test::run_on;
using zelta::test::slurp;
using zelta::test::TempDir;
using zelta::test::XServer;
using zelta::test::zelta_spawn_options;

class PaletteHistoryWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_program("Xvfb") || !have_program("xdotool") || !have_program("bash"))
      GTEST_SKIP() << "needs Xvfb, xdotool and bash";
    ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
    zelta_.emplace(zelta_spawn_options({.args = {work_.path().string()},
                                        .display = server_.display(),
                                        .home = home_.path(),
                                        .scratch = scratch_.path()}));
    ASSERT_TRUE(zelta_->started());
    ASSERT_TRUE(poll_until([&] { return !window_id().empty(); }, std::chrono::seconds(60))) << err();
    window_ = window_id();
    ASSERT_EQ(run_on(server_.display(), {"xdotool", "windowfocus", "--sync", window_}), 0);
  }
  void TearDown() override {
    if (zelta_ && !window_.empty()) run_on(server_.display(), {"xdotool", "key", "--window", window_, "ctrl+shift+q"});
  }

  std::string window_id() {
    std::string out;
    run_on(server_.display(), {"xdotool", "search", "--name", "^zelta$"}, &out);
    std::istringstream lines(out);
    std::string first;
    std::getline(lines, first);
    return first;
  }
  std::string err() const { return slurp(scratch_.path() / "zelta.err"); }
  fs::path file(const std::string& name) const { return work_.path() / name; }

  void type(const std::string& text) {
    ASSERT_EQ(run_on(server_.display(), {"xdotool", "type", "--window", window_, text}), 0);
  }
  void key(const std::string& k) {
    ASSERT_EQ(run_on(server_.display(), {"xdotool", "key", "--window", window_, k}), 0);
  }
  // Types a command and Enter, then waits until `name` holds `text`.
  void run_until_file(const std::string& command, const std::string& name, const std::string& text) {
    type(command);
    key("Return");
    ASSERT_TRUE(poll_until([&] { return slurp(file(name)) == text; }, std::chrono::seconds(60)))
        << command << "\n" << err();
  }

  XServer server_;
  TempDir home_, work_, scratch_;
  std::optional<zelta::test::ChildProcess> zelta_;
  std::string window_;
};

TEST_F(PaletteHistoryWindow, HistoryEnterTypesAtThePromptAndCtrlEnterRuns) {
  run_until_file("echo one > a.txt", "a.txt", "one\n");
  run_until_file("echo two > c.txt", "c.txt", "two\n");
  // The shell prints a command's marks before the next command's output,
  // but the pane handles them later, on its own time: the written file
  // alone does not say both commands are in the log. The answer to a colour
  // query comes after the pane handled every mark before it. Run from a
  // file, so the logged line matches neither query below.
  std::ofstream(file("sync")) << zelta::test::colour_query_line(file("answer.txt")) << "\n";
  type("rm c.txt; . ./sync");
  key("Return");
  ASSERT_TRUE(poll_until([&] { return zelta::test::colour_answered(file("answer.txt")); }, std::chrono::seconds(60)))
      << err();
  ASSERT_FALSE(fs::exists(file("c.txt")));

  key("ctrl+shift+r");
  type("one");
  key("Return");
  type(" && echo ok > b.txt");
  key("Return");
  ASSERT_TRUE(poll_until([&] { return slurp(file("b.txt")) == "ok\n"; }, std::chrono::seconds(60))) << err();

  key("ctrl+shift+r");
  type("two");
  key("ctrl+Return");
  ASSERT_TRUE(poll_until([&] { return slurp(file("c.txt")) == "two\n"; }, std::chrono::seconds(60))) << err();
}

TEST_F(PaletteHistoryWindow, PaletteSplitRightTakesTheKeysToTheNewPane) {
  run_until_file("echo ready > r.txt", "r.txt", "ready\n");
  type("echo x");
  key("ctrl+shift+p");
  type("split right");
  key("Return");
  const fs::path p = file("p.txt");
  type("pwd > '" + p.string() + "'");
  key("Return");
  ASSERT_TRUE(poll_until([&] { return slurp(p).ends_with("\n"); }, std::chrono::seconds(60))) << err();
  EXPECT_EQ(fs::canonical(slurp(p).substr(0, slurp(p).size() - 1)), fs::canonical(work_.path()));
}

}  // namespace

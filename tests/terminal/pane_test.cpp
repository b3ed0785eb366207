#include "terminal/mod/pane.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "support.hpp"
#include "terminal/mod/process_watch.hpp"

namespace zelta::terminal {
namespace {

using test::PaneTest;
using test::screen;

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST_F(PaneTest, OutputReachesTheGridAndExitIsAnnounced) {
  auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", "echo hello from the child; exit 7"});
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  ASSERT_TRUE(wait_for_exit(pane));
  EXPECT_NE(screen(*term).find("hello from the child"), std::string::npos) << screen(*term);
  EXPECT_EQ(read(pane).exit_state, ExitState::exited(7));
  ASSERT_GE(log().count(0), 1u);
  for (const auto& e : log().events) {
    if (auto* exited = std::get_if<terminal_event::ChildExited>(&e)) {
      EXPECT_EQ(exited->exit_code, 7);
    }
  }
}

TEST_F(PaneTest, BashRunsTypedCommandsAndReportsItsExitStatus) {
  auto pane = make_pane(std::nullopt, test::test_config([](config::Config& cfg) {
    cfg.shell.program = "/bin/bash";
    cfg.shell.args = {"--norc", "--noprofile", "-i"};
  }));
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  send_input(*read(pane).pty, "echo \"$((6 * 7)) $TERM_PROGRAM\"\r");
  EXPECT_TRUE(wait_for_screen(*term, "42 Zelta")) << screen(*term);
  send_input(*read(pane).pty, "exit 5\r");
  ASSERT_TRUE(wait_for_exit(pane)) << screen(*term);
  EXPECT_EQ(read(pane).exit_state, ExitState::exited(5));
}

TEST_F(PaneTest, DroppingTheChildReturnsAtOnceAndAHangupTrapperIsKilled) {
  auto pane = make_pane(std::vector<std::string>{
      "/bin/sh", "-c", "trap '' HUP; echo ready; while :; do sleep 1; done"});
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  ASSERT_TRUE(wait_for_screen(*term, "ready"));
  const pid_t pid = read(pane).pty->pid();

  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) { p.pty.reset(); });
  // The drop did not wait for the child: it ignores SIGHUP and the
  // watchdog's SIGKILL is still 300 ms away.
  EXPECT_FALSE(process_gone(pid));
  // What the program does before it exits: the child is gone (reaped, not a
  // zombie) once the wait returns, with no help from the UI thread.
  EXPECT_TRUE(wait_for_child_endings(child_endings_limit));
  EXPECT_TRUE(process_gone(pid)) << "the watchdog did not end the child";
}

TEST_F(PaneTest, ClosingThePaneEndsItsChild) {
  auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", "echo ready; sleep 30"});
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  ASSERT_TRUE(wait_for_screen(*term, "ready"));
  const pid_t pid = read(pane).pty->pid();
  { auto dropped = std::move(pane); }
  t.run_until_idle();
  EXPECT_TRUE(t.run_until([&] { return process_gone(pid); }));
}

TEST_F(PaneTest, RegistryGivesIdsFromZeroAndFilesThePaneAndItsSubscription) {
  struct Root {
    ui::AnyElement render(ui::Window&, ui::Context<Root>&) { return ui::AnyElement(); }
    TerminalPane::Registry registry;
    std::vector<std::size_t> tags;
  };
  auto root = t.app().new_entity<Root>([](ui::Context<Root>&) { return Root{}; });
  std::vector<PaneId> ids;
  root.update(t.app(), [&](Root& r, ui::Context<Root>& cx) {
    for (int i = 0; i < 2; ++i) {
      TerminalPane::Seed seed{.config = test::test_config(),
                              .theme = test::test_theme(),
                              .tree_root = "/srv/tree",
                              .start_dir = "/tmp",
                              .command = std::vector<std::string>{"/bin/sh", "-c", "exit 0"},
                              .grid = std::nullopt};
      ids.push_back(TerminalPane::create(
          r.registry, std::move(seed), cx,
          [](Root& self, const TerminalEvent& e, ui::Context<Root>&) { self.tags.push_back(e.index()); }));
    }
  });
  EXPECT_EQ(ids, (std::vector<PaneId>{0, 1}));
  const Root& r = root.read(t.app());
  ASSERT_EQ(r.registry.panes.size(), 2u);
  EXPECT_EQ(r.registry.subscriptions.size(), 2u);
  EXPECT_EQ(r.registry.next_pane_id, 2u);
  EXPECT_EQ(r.registry.panes.at(1).read(t.app()).tree_root, "/srv/tree");
  // Both children exit; the root view hears it through its subscriptions.
  EXPECT_TRUE(t.run_until([&] {
    const auto& tags = root.read(t.app()).tags;
    return std::count(tags.begin(), tags.end(), 0u) == 2;
  }));
  root.update(t.app(), [](Root& r, ui::Context<Root>&) {
    r.registry.subscriptions.clear();
    r.registry.panes.clear();
  });
}

TEST_F(PaneTest, ForegroundProcessNamesTheProgramAndItsSshHost) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zelta-fg-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* name;  // a copy of sleep under this name
    std::vector<std::string> args;
    std::optional<std::string> ssh_host;
  };
  // 23 bytes, where comm keeps 15; and a program named exactly "ssh" whose
  // arguments sleep also takes, so its destination is "30".
  const Case cases[] = {
      {"zelta-long-sleeper-name", {"30"}, std::nullopt},
      {"ssh", {"--", "30"}, "30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path program = dir / c.name;
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const std::size_t changes = log().count(11);
    auto pane = make_pane(argv);
    ASSERT_TRUE(read(pane).pty.has_value());
    EXPECT_TRUE(t.run_until([&] {
      pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>& cx) {
        poll_foreground_process(p, cx);
      });
      return read(pane).foreground && read(pane).foreground->name == c.name;
    })) << (read(pane).foreground ? read(pane).foreground->name : "no reading");
    EXPECT_EQ(read(pane).foreground->ssh_host, c.ssh_host);
    t.run_until_idle();
    const std::size_t after = log().count(11);
    EXPECT_GE(after, changes + 1);
    pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>& cx) { poll_foreground_process(p, cx); });
    t.run_until_idle();
    EXPECT_EQ(log().count(11), after) << "an unchanged reading says nothing";
    pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) { p.pty.reset(); });
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zelta::terminal

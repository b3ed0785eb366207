/*
 * Tests how directory paths are compared, how a pane's working directory follows its child
 * process, and how the git root is looked up for that directory. Two tests run a real /bin/sh that
 * changes directory and prints a word, so the word on screen proves the cd came before the poll.
 * The tests change the pane inside update, let pending work run where an answer comes later, and
 * then read cwd, git_probe_dir and git_root back.
 */
#include "terminal/mod/process_watch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support.hpp"
#include "support/scoped.hpp"
#include "terminal/mod/dispatch.hpp"
#include "terminal/mod/git.hpp"

namespace zelta::terminal {
namespace {

using test::PaneTest;
namespace fs = std::filesystem;

TEST(SamePath, ComparesComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Extra slashes and an inner "." make no difference, but ".." is not folded: "/a/../b" differs
  // from "/b", which can be another directory when /a is a symlink.
  constexpr Case cases[] = {
      {"/a/b/", "/a/b", true},  {"/a//b", "/a/b", true},    {"/a/./b", "/a/b", true},
      {"/a/b", "/a/bc", false}, {"/a/b", "a/b", false},     {"/a/../b", "/b", false},
      {"./a", "a", false},      {"/", "//", true},          {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(same_path(c.a, c.b), c.same);
  }
}

using zelta::test::TempDir;

TEST_F(PaneTest, DirectoryPollFollowsTheShellAndProbesGit) {
  TempDir repo("zelta-cwd-poll");
  fs::create_directories(repo.path() / "sub");
  // Without git the directory checks still run; only those on the root found are left out.
  const bool have_git = git_available();
  if (have_git) {
    ASSERT_EQ(std::system(("git init -q " + repo.path().string()).c_str()), 0);
  }
  const std::string sub = (repo.path() / "sub").string();
  auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", "cd '" + sub + "' && echo moved && sleep 30"});
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  ASSERT_TRUE(wait_for_screen(*term, "moved"));

  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>& cx) { poll_cwd(p, cx); });
  EXPECT_EQ(read(pane).cwd, sub);
  EXPECT_EQ(read(pane).git_probe_dir, sub);
  t.run_until_idle();
  ASSERT_EQ(log().count(2), 1u);
  if (have_git) {
    // The root arrives some time after the poll, hence the wait. The expected path is made
    // canonical because the temporary directory may lie behind a symlink.
    ASSERT_TRUE(t.run_until([&] { return read(pane).git_root.has_value(); }));
    EXPECT_TRUE(same_path(*read(pane).git_root, fs::canonical(repo.path()).string()));
  }

  // The same directory spelled with a trailing slash is no change.
  pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>& cx) {
    p.cwd = sub + "/";
    poll_cwd(p, cx);
  });
  t.run_until_idle();
  EXPECT_EQ(log().count(2), 1u);
  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) { p.pty.reset(); });
}

// The first directory a shell reported stopped the poll for the pane's
// life, so after `exec bash` ended the integration the pane kept the last
// reported directory (status bar, new splits, the saved workspace) whatever
// the new shell's cd did.
TEST_F(PaneTest, TheDirectoryIsPolledAgainOnceTheReportingShellIsReplaced) {
  TempDir dir("zelta-cwd-exec");
  fs::create_directories(dir.path() / "sub");
  const std::string sub = (dir.path() / "sub").string();
  auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", "cd '" + sub + "' && echo moved && sleep 30"});
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  ASSERT_TRUE(wait_for_screen(*term, "moved"));
  const auto deliver = [&](PaneMsg msg) {
    std::vector<PaneMsg> batch;
    batch.push_back(std::move(msg));
    pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>& cx) {
      handle_terminal_event(p, std::move(batch), cx);
    });
  };
  // The test never calls poll_cwd itself: the directory is read again only as a result of this
  // output event, one second later on the test clock.
  const auto output_later = [&] {
    t.advance_clock(std::chrono::seconds(1));
    deliver(pane_msg::Term{TermEvent(std::in_place_type<vt::Event>, vt::Wakeup{})});
  };
  const auto from_shell = [](ShellMark m) { return PaneMsg{pane_msg::Shell{std::move(m), 0, 0, false, true}}; };

  // The shell really sits in sub, so the value of cwd tells the source: "/etc" was reported, sub
  // was polled.
  deliver(from_shell(shell_mark::Cwd{"/etc"}));
  output_later();
  EXPECT_EQ(read(pane).cwd, "/etc") << "a reporting shell's directory is not polled over";
  deliver(from_shell(shell_mark::CommandEnd{std::nullopt, std::nullopt, true}));
  output_later();
  EXPECT_EQ(read(pane).cwd, sub);
  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) { p.pty.reset(); });
}

TEST_F(PaneTest, GitProbeOutsideAWorkTreeLeavesNoRootAndStaleResultsAreDropped) {
  TempDir repo("zelta-git-first");
  TempDir plain("zelta-no-git");
  if (git_available()) {
    ASSERT_EQ(std::system(("git init -q " + repo.path().string()).c_str()), 0);
  }
  auto pane = make_idle_pane();
  pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>& cx) {
    // A root set beforehand shows that the probe clears it; an unset one would pass even if
    // nothing happened.
    p.git_root = "/stale";
    p.cwd = repo.path().string();
    probe_git_root(p, cx);
    // A second directory before the first answer: only its answer counts.
    p.cwd = plain.path().string();
    // Both probes start in one update. Were the first answer kept, git_root would name repo, a
    // real work tree when git is available.
    probe_git_root(p, cx);
  });
  t.run_until_idle();
  EXPECT_EQ(read(pane).git_probe_dir, plain.path().string());
  EXPECT_EQ(read(pane).git_root, std::nullopt);
}

}  // namespace
}  // namespace zelta::terminal

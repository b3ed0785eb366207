#include "terminal/mod/process_watch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support.hpp"
#include "support/scoped.hpp"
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

TEST_F(PaneTest, GitProbeOutsideAWorkTreeLeavesNoRootAndStaleResultsAreDropped) {
  TempDir repo("zelta-git-first");
  TempDir plain("zelta-no-git");
  if (git_available()) {
    ASSERT_EQ(std::system(("git init -q " + repo.path().string()).c_str()), 0);
  }
  auto pane = make_idle_pane();
  pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>& cx) {
    p.git_root = "/stale";
    p.cwd = repo.path().string();
    probe_git_root(p, cx);
    // A second directory before the first answer: only its answer counts.
    p.cwd = plain.path().string();
    probe_git_root(p, cx);
  });
  t.run_until_idle();
  EXPECT_EQ(read(pane).git_probe_dir, plain.path().string());
  EXPECT_EQ(read(pane).git_root, std::nullopt);
}

}  // namespace
}  // namespace zelta::terminal

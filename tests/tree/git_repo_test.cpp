// Real repositories in temporary directories: the tree's status read and
// the status bar's summary against what git itself prints.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "terminal/mod/git.hpp"
#include "tree/mod/git_status.hpp"
#include "tree/mod/git_summary.hpp"
#include "support/poll.hpp"
#include "tree_fixture.hpp"

namespace zelta::tree::test {
namespace {

class GitRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!terminal::git_available()) GTEST_SKIP() << "git is not installed";
    git_init(repo());
  }
  fs::path repo() const { return dir_.path() / "repo"; }
  std::string at(const std::string& relative) const { return (repo() / relative).string(); }
  void run(const std::string& command, const fs::path& where = {}) {
    ASSERT_EQ(sh(where.empty() ? repo() : where, command), 0) << command;
  }
  std::optional<GitStatus> status(const GitStatusMap& map, const std::string& relative) {
    const auto it = map.find(at(relative));
    if (it == map.end()) return std::nullopt;
    return it->second;
  }

  zelta::test::TempDir dir_{"zelta-git"};
};

TEST_F(GitRepo, StatusPairsAsGitPrintsThem) {
  for (const char* f : {"mm", "m", "ad", "rm-old", "t", "del", "Makefile", "conflict"})
    write_file(repo() / f, std::string(f) + "\n");
  run("git add . && git commit -qm one");
  run("git checkout -qb other && echo theirs > conflict && git commit -qam theirs && git checkout -q main");
  run("echo ours > conflict && git commit -qam ours");
  run("git merge other || true");
  run("echo x >> mm && git add mm && echo y >> mm");                    // MM
  run("echo x >> m");                                                   // " M"
  run("echo new > am && git add am && echo more >> am");                // AM
  run("echo gone > ad2 && git add ad2 && rm ad2");                      // AD
  run("git mv rm-old rm-new && echo x >> rm-new");                      // RM
  run("rm t && ln -s m t");                                             // " T"
  run("echo intent > ita && git add -N ita");                           // " A": no key
  run("git rm -q --cached del");                                        // D then ??
  run("git mv Makefile renamed-src && git reset -q renamed-src Makefile && git add -N renamed-src");  // " R"
  const auto map = read_git_porcelain(repo().string());
  ASSERT_TRUE(map);
  EXPECT_EQ(status(*map, "mm"), GitStatus::Modified);
  EXPECT_EQ(status(*map, "m"), GitStatus::Modified);
  EXPECT_EQ(status(*map, "am"), GitStatus::Added);
  EXPECT_EQ(status(*map, "ad2"), GitStatus::Deleted);
  EXPECT_EQ(status(*map, "rm-new"), GitStatus::Renamed);
  EXPECT_FALSE(status(*map, "rm-old"));
  EXPECT_EQ(status(*map, "t"), GitStatus::Modified);
  EXPECT_FALSE(status(*map, "ita"));
  EXPECT_EQ(status(*map, "del"), GitStatus::Untracked);
  EXPECT_EQ(status(*map, "conflict"), GitStatus::Conflicted);
  // Only the new path of the intent-to-add rename is keyed; its source is
  // not read as a record of its own.
  EXPECT_FALSE(status(*map, "Makefile"));
  EXPECT_FALSE(status(*map, "efile"));
  EXPECT_FALSE(map->contains(repo().string()));
}

TEST_F(GitRepo, RootBelowTheTopLevel) {
  write_file(repo() / "src/kept.rs");
  run("git add . && git commit -qm one");
  write_file(repo() / "README.md");
  write_file(repo() / "src/new.rs");
  const auto map = read_git_porcelain(at("src"));
  ASSERT_TRUE(map);
  EXPECT_EQ(status(*map, "README.md"), GitStatus::Untracked);
  EXPECT_EQ(status(*map, "src/new.rs"), GitStatus::Untracked);
  EXPECT_FALSE(status(*map, "src"));
  EXPECT_FALSE(read_git_porcelain(dir_.path().string()));  // outside any repository
}

// A root reached through a link into the repository
// (ln -s repo/sub link; cd link) had no colours at all.
TEST_F(GitRepo, RootThroughALinkIntoTheRepository) {
  write_file(repo() / "sub/deep/file.c", "one\n");
  write_file(repo() / "sub/other/o.txt");
  run("git add . && git commit -qm one");
  run("echo two >> sub/deep/file.c && rm sub/other/o.txt");
  const fs::path link = dir_.path() / "link";
  fs::create_directory_symlink(repo() / "sub", link);
  const auto map = read_git_porcelain(link.string());
  ASSERT_TRUE(map);
  const auto status_at = [&](const fs::path& path) -> std::optional<GitStatus> {
    const auto it = map->find(path.string());
    return it == map->end() ? std::nullopt : std::optional(it->second);
  };
  EXPECT_EQ(status_at(link / "deep"), GitStatus::Modified);
  EXPECT_EQ(status_at(link / "deep/file.c"), GitStatus::Modified);
  EXPECT_EQ(status_at(link / "other"), GitStatus::Deleted);
}

TEST_F(GitRepo, TwentyThousandPathsColouredOneMoreNone) {
  run("git commit -q --allow-empty -m empty");
  for (std::size_t i = 0; i < max_git_paths; ++i) write_file(repo() / "d" / std::to_string(i));
  const auto map = read_git_porcelain(repo().string());
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), max_git_paths + 1);  // the paths and their directory
  write_file(repo() / "d/one-more");
  EXPECT_FALSE(read_git_porcelain(repo().string()));
}

TEST_F(GitRepo, SummaryAgainstALocalUpstream) {
  run("git commit -q --allow-empty -m one");
  run("git clone -q --bare . ../up.git && git remote add origin ../up.git && git fetch -q origin");
  run("git branch -q -u origin/main");
  run("git clone -q ../up.git ../other && cd ../other && git config user.name t && git config user.email t@e && "
      "for i in 1 2 3; do git commit -q --allow-empty -m up$i; done && git push -q origin main");
  run("git fetch -q origin && git commit -q --allow-empty -m a && git commit -q --allow-empty -m b");
  write_file(repo() / "untracked");
  auto summary = read_git_summary(repo().string());
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, (GitSummary{"main", 2, 3, false}));  // untracked files do not count
  run("echo change >> untracked && git add untracked");
  EXPECT_TRUE(read_git_summary(repo().string())->dirty);

  run("git checkout -q --detach HEAD");
  summary = read_git_summary(repo().string());
  ASSERT_TRUE(summary);
  std::string hash;
  {
    auto out = terminal::git_output(repo().string(), {"rev-parse", "--short", "HEAD"});
    ASSERT_TRUE(out);
    hash = *out;
  }
  EXPECT_EQ(summary->branch, hash);
  EXPECT_EQ(summary->ahead, 0u);
}

TEST_F(GitRepo, SummaryOfAnUnbornBranchAndOutside) {
  auto summary = read_git_summary(repo().string());
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, (GitSummary{"main", 0, 0, false}));
  write_file(repo() / "staged");
  run("git add staged");
  EXPECT_TRUE(read_git_summary(repo().string())->dirty);
  EXPECT_FALSE(read_git_summary(dir_.path().string()));
}

// Status read as text with a cap of 1 MiB, so a
// longer list of changes counted as no change at all, and a status ended
// at the time limit as a clean branch.
TEST_F(GitRepo, SummaryOfAStatusPastItsCapIsDirty) {
  // 400 paths of some 3 KB each print over 1 MiB.
  std::string deep = "d";
  for (int i = 0; i < 15; ++i) deep += "/" + std::string(200, static_cast<char>('a' + i));
  for (int i = 0; i < 400; ++i) write_file(repo() / deep / ("f" + std::to_string(i)));
  run("git add . && git commit -qm many && git rm -rq --cached d");
  const auto summary = read_git_summary(repo().string());
  ASSERT_TRUE(summary);
  EXPECT_TRUE(summary->dirty);
}

TEST_F(GitRepo, SummaryWithoutAStatusAnswer) {
  write_file(repo() / "a.txt", "a\n");
  run("git add . && git commit -qm one && echo more >> a.txt");
  ASSERT_TRUE(read_git_summary(repo().string())->dirty);

  // A git ended at the time limit (here one whose status never ends): the
  // state is unknown, so there is no summary to show.
  const auto real_git = terminal::git_output(repo().string(), {"--exec-path"});
  ASSERT_TRUE(real_git);
  const fs::path bin = dir_.path() / "bin";
  write_file(bin / "git", "#!/bin/sh\nfor a; do [ \"$a\" = status ] && exec sleep 60; done\nexec '" +
                              *real_git + "/git' \"$@\"\n");
  fs::permissions(bin / "git", fs::perms::owner_all);
  {
    zelta::test::ScopedEnv path("PATH", bin.string() + ":" + ::getenv("PATH"));
    EXPECT_FALSE(read_git_summary(repo().string()));
  }

  // One that git refuses (a damaged index) counts as clean, the branch
  // still shown.
  write_file(repo() / ".git/index", "garbage");
  const auto summary = read_git_summary(repo().string());
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, (GitSummary{"main", 0, 0, false}));
}

// The summary skips git where no repository can be found; every kind of
// place git finds one from still gets its summary.
TEST_F(GitRepo, SummaryWhereverGitFindsARepository) {
  run("git commit -q --allow-empty -m one && mkdir -p sub/deeper");
  run("git clone -q --bare . ../bare.git && git worktree add -q ../linked");
  // Shells report the path through the link; git searches above its target.
  fs::create_directory_symlink(repo() / "sub", dir_.path() / "link");
  struct Case {
    fs::path dir;
    bool repository;
  };
  const Case cases[] = {
      {repo(), true},
      {repo() / "sub/deeper", true},       // .git further up
      {dir_.path() / "linked", true},      // .git is a file
      {dir_.path() / "bare.git", true},    // HEAD beside objects
      {dir_.path() / "bare.git/refs", true},
      {dir_.path() / "link", true},         // a link from outside into the work tree
      {dir_.path() / "link/deeper", true},
      {dir_.path(), false},
      {dir_.path() / "missing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir.string());
    EXPECT_EQ(terminal::may_find_git_repository(c.dir.string()), c.repository);
    EXPECT_EQ(terminal::may_find_git_repository(c.dir.string() + "/"), c.repository);
    EXPECT_EQ(read_git_summary(c.dir.string()).has_value(), c.repository);
  }
  // Not absolute: git decides.
  EXPECT_TRUE(terminal::may_find_git_repository("relative/dir"));
  {
    const zelta::test::ScopedEnv git_dir("GIT_DIR", (repo() / ".git").string());
    EXPECT_TRUE(terminal::may_find_git_repository(dir_.path().string())) << "GIT_DIR leads git elsewhere";
  }
  // A folder that cannot be searched may hold one. Permissions do not stop
  // root: the question is asked in a child as nobody.
  fs::create_directories(dir_.path() / "locked/inner");
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod((dir_.path() / "locked").c_str(), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    if (terminal::may_find_git_repository(dir_.path().string())) ::_exit(11);
    ::_exit(terminal::may_find_git_repository((dir_.path() / "locked/inner").string()) ? 0 : 12);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod((dir_.path() / "locked").c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Outside a repository the pane's probe for its top level and the tree's
// status read started git after every command and every change in the
// folder, only to hear there was none there. A git that logs its runs,
// first on PATH, is not started in a plain folder and still answers in a
// repository.
TEST_F(GitRepo, NoGitStartsWhereNoRepositoryCanBe) {
  run("git commit -q --allow-empty -m one");
  const fs::path bin = dir_.path() / "bin";
  const fs::path log = dir_.path() / "git.log";
  // The wrapper takes its own folder off PATH before it hands over to git.
  write_file(bin / "git", "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\nPATH=${PATH#*:} exec git \"$@\"\n");
  fs::permissions(bin / "git", fs::perms(0755));
  fs::create_directory(dir_.path() / "plain");
  const char* path = ::getenv("PATH");
  const zelta::test::ScopedEnv on_path("PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  EXPECT_FALSE(terminal::git_toplevel((dir_.path() / "plain").string()));
  EXPECT_FALSE(read_git_porcelain((dir_.path() / "plain").string()));
  EXPECT_FALSE(fs::exists(log)) << zelta::test::slurp(log);
  EXPECT_EQ(terminal::git_toplevel(repo().string()), repo().string());
  EXPECT_TRUE(read_git_porcelain(repo().string()));
  EXPECT_TRUE(fs::exists(log)) << "the wrapper was not the git that ran";
}

TEST_F(GitRepo, ReadsNeverTakeTheIndexLock) {
  // Issue 32: a status read refreshes a stat-dirty index and writes it back
  // through .git/index.lock; a user's "git commit" at that moment failed
  // with "index.lock: File exists". With GIT_OPTIONAL_LOCKS=0 a read never
  // takes the lock, so the index file stays the one the commit wrote.
  for (int i = 0; i < 50; ++i) write_file(repo() / ("f" + std::to_string(i)), "x\n");
  run("git add . && git commit -qm base");
  // Times unlike those in the index leave it stat-dirty: every read wants
  // to refresh it.
  run("touch -d '2001-02-03 04:05:06' f1 f2 f3");
  struct stat before {};
  ASSERT_EQ(::stat((repo() / ".git/index").c_str(), &before), 0);
  ASSERT_TRUE(read_git_porcelain(repo().string()));
  ASSERT_TRUE(read_git_summary(repo().string()));
  struct stat after {};
  ASSERT_EQ(::stat((repo() / ".git/index").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the index was replaced through its lock";
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // The same repository with the lock git's own reads take: the index is
  // written, so the check above sees a read that takes it.
  run("git status --porcelain >/dev/null");
  struct stat locked {};
  ASSERT_EQ(::stat((repo() / ".git/index").c_str(), &locked), 0);
  EXPECT_NE(locked.st_ino, before.st_ino);
  EXPECT_EQ(terminal::git_command("/x", {"status"}).args,
            (std::vector<std::string>{"-C", "/x", "-c", "core.fsmonitor=false", "status"}));
}

// A directory unpacked from an archive can hold a repository whose own
// configuration names a clean filter, a command. Every file is stat-dirty
// there, and git status used to run that command over each of them when
// the drawer or the status bar read the repository.
TEST_F(GitRepo, ReadsRunNoFilterTheRepositoryNames) {
  const auto marker = dir_.path() / "filter-ran";
  const std::string touch = "touch '" + marker.string() + "'; cat";
  write_file(dir_.path() / "included.cfg", "[filter \"inc\"]\n\tclean = " + touch + "\n");
  run("git config filter.own.clean \"" + touch + "\" && git config filter.own.required true && "
      "git config include.path ../../included.cfg");
  write_file(repo() / ".gitattributes", "a filter=own\nb filter=inc\n");
  write_file(repo() / "a", "a\n");
  write_file(repo() / "b", "b\n");
  run("git add . && git commit -qm base && touch -d '2001-02-03 04:05:06' a b");
  std::filesystem::remove(marker);
  const auto porcelain = read_git_porcelain(repo().string());
  ASSERT_TRUE(porcelain);
  ASSERT_TRUE(read_git_summary(repo().string()));
  EXPECT_FALSE(std::filesystem::exists(marker));
  // git itself runs it: the check above sees a filter that runs.
  run("git status --porcelain >/dev/null");
  EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace zelta::tree::test

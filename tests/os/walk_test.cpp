/*
 * Builds small trees on disk and compares what walk reports with a known set, an exact sequence or
 * git's own listing. write lays out a tree, files collects the regular files walk visits, and
 * git_others asks git for the same set, so that the ignore rules are measured against git itself.
 * Tests about order, types or errors pass walk a visitor of their own. Several tests run git init,
 * so git must be installed.
 */
#include "os/walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped.hpp"

namespace os {
namespace {

namespace fs = std::filesystem;
using Set = std::set<std::string>;

// Makes missing parent directories and replaces an existing file. A failed open stays silent, so a
// directory of the same name has to be removed first.
void write(const fs::path& path, std::string_view text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The regular files the walk reports, relative to the root.
Set files(const fs::path& root, const WalkOptions& options) {
  Set out;
  walk(root.string(), options, [&](const WalkEntry& e) {
    if (e.error == 0 && e.type == FileType::Regular) out.insert(std::string(e.relative));
    return true;
  });
  return out;
}

// Keeps the output byte for byte, NULs included, and drops the exit status: a failed command shows
// only as missing output, which is why the caller asserts that git's list is not empty.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// One dotted part anywhere hides the path: sub/.env/k is caught by "/." though k itself is plain.
// git lists such files, while walk skips them by default.
bool hidden(std::string_view path) {
  return path.starts_with('.') || path.find("/.") != std::string_view::npos;
}

// What git lists as untracked and not ignored, without hidden paths.
Set git_others(const fs::path& dir, const fs::path& global_config) {
  // -z ends each name with NUL and leaves it unquoted; -C makes names relative to dir, as walk's
  // are to its root. The two variables keep the user's and the machine's configuration out, so
  // only the test's excludes file counts.
  const std::string out = run("GIT_CONFIG_GLOBAL='" + global_config.string() + "' GIT_CONFIG_NOSYSTEM=1 git -C '" +
                              dir.string() + "' ls-files -z --others --exclude-standard");
  Set set;
  for (std::size_t i = 0; i < out.size();) {
    // For "a\0b\0" end is 1, then 3, and i goes 0, 2, 4, where the loop stops. Without a last NUL,
    // substr takes the rest and i jumps to the size.
    const std::size_t end = out.find('\0', i);
    const std::string path = out.substr(i, end - i);
    if (!hidden(path)) set.insert(path);
    i = end == std::string::npos ? out.size() : end + 1;
  }
  return set;
}

TEST(WalkGitRules, SameFilesAsGitListsUntrackedAndNotIgnored) {
  const zelta::test::TempDir tmp("zelta-walk");
  const fs::path repo = tmp.path() / "repo";
  fs::create_directories(repo);
  ASSERT_EQ(std::system(("git init -q '" + repo.string() + "'").c_str()), 0);
  write(tmp.path() / "global-ignore", "*.tmp\n");
  write(tmp.path() / "gitconfig", "[core]\n\texcludesFile = " + (tmp.path() / "global-ignore").string() + "\n");
  write(repo / ".git/info/exclude", "# local\nfrom_info\n");
  write(repo / ".gitignore",
        "*.log\n!keep.log\nbuild/\n/top_only\ndocs/**/gen.txt\n[0-9]*.dat\nspace\\ \n\\#hash\nsub/deep/*.c\n");
  for (const char* name : {"a.txt",         "x.log",        "keep.log",         "build/out.o",  "sub/build/out.o",
                           "top_only",      "sub/top_only", "docs/a/b/gen.txt", "docs/gen.txt", "docs/keep.txt",
                           "1.dat",         "a.dat",        "space ",           "#hash",        "from_info",
                           "sub/from_info", "c.tmp",        "sub/deep/x.c",     "sub/deep/x.h", "sub/local.txt",
                           "sub/y.log",     "sub/z.log",    ".hidden",          "sub/.env/k",   "it's here.txt",
                           "build"})
    write(repo / name);
  // build is a directory by now, because of build/out.o, and cannot be written as a file until it
  // is gone. sub/build still tries the rule on a directory.
  fs::remove_all(repo / "build");
  write(repo / "build");  // a file named like the directory rule: kept
  // The deeper file wins: sub/y.log comes back although *.log above ignores it, while sub/z.log
  // stays ignored.
  write(repo / "sub/.gitignore", "local.txt\n!y.log\n");

  // The user's own excludes file is often a link into a dotfile folder.
  fs::create_symlink(tmp.path() / "global-ignore", tmp.path() / "linked-ignore");
  WalkOptions options;
  options.global_excludes_file = (tmp.path() / "linked-ignore").string();
  // Starting in sub or docs, the rules of the repository's top must still be found by looking
  // upward: docs is left with keep.txt alone.
  for (const fs::path& root : {repo, repo / "sub", repo / "docs"}) {
    SCOPED_TRACE(root.string());
    const Set expected = git_others(root, tmp.path() / "gitconfig");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(files(root, options), expected);
  }
  EXPECT_TRUE(files(repo, options).contains("keep.log"));
  EXPECT_TRUE(files(repo, options).contains("sub/y.log"));

  // Without git rules every file is there; hidden ones only when asked for.
  WalkOptions plain;
  plain.git_rules = false;
  EXPECT_TRUE(files(repo, plain).contains("x.log"));
  EXPECT_TRUE(files(repo, plain).contains("c.tmp"));  // the global file needs a path to be read
  EXPECT_FALSE(files(repo, plain).contains(".hidden"));
  plain.skip_hidden = false;
  EXPECT_TRUE(files(repo, plain).contains(".hidden"));
  EXPECT_TRUE(files(repo, plain).contains("sub/.env/k"));
  EXPECT_FALSE(files(repo, plain).contains(".git/HEAD"));  // the repository's database is never walked
}

TEST(WalkGitRules, OnlyInsideAWorkTreeAndANestedRepositoryStartsAfresh) {
  const zelta::test::TempDir tmp("zelta-walk");
  const fs::path outer = tmp.path() / "outer";
  write(tmp.path() / "plain/.gitignore", "*.txt\n");
  write(tmp.path() / "plain/a.txt");
  fs::create_directories(outer);
  ASSERT_EQ(
      std::system(("git init -q '" + outer.string() + "' && git init -q '" + (outer / "inner").string() + "'").c_str()),
      0);
  write(outer / ".gitignore", "*.txt\n");
  write(outer / "a.txt");
  write(outer / "inner/b.txt");
  write(outer / "inner/.gitignore", "*.md\n");
  write(outer / "inner/c.md");
  write(outer / "inner/.git/info/exclude", "d.rs\n");
  write(outer / "inner/d.rs");
  write(outer / "e.rs");
  EXPECT_EQ(files(tmp.path() / "plain", {}), Set{"a.txt"});  // no repository: .gitignore is just a file
  // The outer *.txt takes a.txt but stops at inner, so inner/b.txt stays. Inside, inner's own
  // .gitignore drops c.md and its info/exclude drops d.rs. The next line starts in inner and must
  // not pick up the outer rule from above either.
  EXPECT_EQ(files(outer, {}), (Set{"e.rs", "inner/b.txt"}));
  EXPECT_EQ(files(outer / "inner", {}), Set{"b.txt"});
}

TEST(WalkDotIgnore, BeatsGitRulesAndWorksWithoutThem) {
  const zelta::test::TempDir tmp("zelta-walk");
  const fs::path repo = tmp.path() / "repo";
  fs::create_directories(repo);
  ASSERT_EQ(std::system(("git init -q '" + repo.string() + "'").c_str()), 0);
  write(repo / ".gitignore", "*.log\n!kept.bin\n");
  write(repo / ".ignore", "!*.log\nsecret/\nkept.bin\n");
  write(repo / "sub/.ignore", "*.md\n");
  for (const char* name : {"a.log", "kept.bin", "secret/key", "sub/n.md", "sub/a.txt", "n.md"}) write(repo / name);
  WalkOptions options;
  // .ignore overrules .gitignore both ways: !*.log brings a.log back, and kept.bin goes despite
  // !kept.bin. The *.md rule in sub holds only from there down, so the top n.md stays.
  EXPECT_EQ(files(repo, options), (Set{"a.log", "n.md", "sub/a.txt"}));
  options.git_rules = false;
  EXPECT_EQ(files(repo, options), (Set{"a.log", "n.md", "sub/a.txt"}));
  options.dot_ignore = false;
  // With both kinds of rules off, only the two dotfiles' hidden names keep them out.
  EXPECT_EQ(files(repo, options), (Set{"a.log", "kept.bin", "n.md", "secret/key", "sub/a.txt", "sub/n.md"}));
  // A root below the .ignore reads it only with the parents' files.
  WalkOptions below;
  EXPECT_EQ(files(repo / "secret", below), Set{"key"});  // the rule names the root itself, not its content
  write(repo / "sub/deep/x.md");
  // The *.md rule comes from sub/.ignore, one level above the root; with parents off it is not
  // read and x.md shows.
  EXPECT_EQ(files(repo / "sub/deep", below), Set{});
  below.parents = false;
  EXPECT_EQ(files(repo / "sub/deep", below), Set{"x.md"});
}

TEST(WalkEntries, RootFirstDepthHiddenTypesAndRawNames) {
  const zelta::test::TempDir tmp("zelta-walk");
  const fs::path root = tmp.path();
  write(root / "b/inner.txt");
  write(root / "a.txt");
  write(root / ".h");
  write(root / "\xff\xfe.bin");
  fs::create_symlink(root / "b", root / "link");
  fs::create_symlink("link", root / "b/loop");  // b/loop → link → b: a loop if links were followed
  ::mkfifo((root / "fifo").c_str(), 0600);

  std::vector<std::pair<std::string, FileType>> seen;
  std::size_t root_depth_entries = 0;
  WalkOptions options;
  options.max_depth = 1;
  walk(root.string(), options, [&](const WalkEntry& e) {
    if (e.depth == 0) {
      ++root_depth_entries;
      EXPECT_EQ(e.path, root.string());
      EXPECT_TRUE(seen.empty());
    }
    seen.emplace_back(e.relative, e.type);
    return true;
  });
  // Names come in the order of their unsigned bytes, so \xff is last; as signed chars it would
  // come first. .h is missing because hidden names are skipped by default.
  const std::vector<std::pair<std::string, FileType>> expected = {
      {"", FileType::Directory}, {"a.txt", FileType::Regular}, {"b", FileType::Directory},
      {"fifo", FileType::Other}, {"link", FileType::Symlink},  {"\xff\xfe.bin", FileType::Regular},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(root_depth_entries, 1u);

  // Unbounded, the loop of links ends: links are reported, not entered.
  EXPECT_EQ(files(root, {}), (Set{"a.txt", "b/inner.txt", "\xff\xfe.bin"}));
  std::size_t links = 0;
  walk(root.string(), {}, [&](const WalkEntry& e) {
    links += e.type == FileType::Symlink;
    return true;
  });
  EXPECT_EQ(links, 2u);

  // The visitor stops the walk.
  std::size_t calls = 0;
  // The first call returns true, the second false: walk then returns false itself and makes no
  // third call.
  EXPECT_FALSE(walk(root.string(), {}, [&](const WalkEntry&) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2u);
}

// Shallow first: directories in the order found, each one's other entries
// as it is read; ignore rules, the depth limit and a repository's own
// database apply as depth first.
TEST(WalkEntries, ShallowFirstReportsEachLevelBeforeTheNext) {
  const zelta::test::TempDir tmp("zelta-walk");
  const fs::path root = tmp.path();
  for (const char* name : {"a/b/deep.txt", "a/mid.txt", "z.txt", ".git/HEAD", "skip.log", "c/d/e/past.txt"})
    write(root / name);
  write(root / ".ignore", "*.log\n");
  std::vector<std::string> seen;
  WalkOptions options;
  options.shallow_first = true;
  options.skip_hidden = false;
  options.max_depth = 2;
  walk(root.string(), options, [&](const WalkEntry& e) {
    seen.emplace_back(e.relative);
    return true;
  });
  // The root's files come before its directories, and skip.log falls to the *.log rule. Then .git
  // is reported but not entered, a is followed by its mid.txt, and c has no files of its own. a/b
  // and c/d come last, at depth 2, where the limit keeps deep.txt and everything below d out.
  EXPECT_EQ(seen, (std::vector<std::string>{"", ".ignore", "z.txt", ".git", "a", "a/mid.txt", "c", "a/b", "c/d"}));
}

TEST(WalkThreads, WalksOnSeveralThreadsAtOnceAgreeWithOneAlone) {
  const zelta::test::TempDir tmp("zelta-walk");
  write(tmp.path() / ".ignore", "*.log\nd1/**/x*\n");
  for (int d = 0; d < 8; ++d)
    for (int f = 0; f < 40; ++f) write(tmp.path() / ("d" + std::to_string(d)) / ("x" + std::to_string(f) + ".log"));
  for (int d = 0; d < 8; ++d)
    for (int f = 0; f < 40; ++f) write(tmp.path() / ("d" + std::to_string(d)) / "s" / ("x" + std::to_string(f)));
  const Set alone = files(tmp.path(), {});
  // *.log drops the first 320 files. Of the 8 times 40 under s, the d1 rule drops 40, which leaves
  // 280.
  ASSERT_EQ(alone.size(), 7u * 40u);
  std::vector<Set> seen(6);
  std::vector<std::thread> threads;
  // Each thread writes only its own set, and the vector is not resized while they run, so no lock
  // is needed. The sets are read only after the joins.
  for (Set& out : seen)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) out = files(tmp.path(), {});
    });
  for (auto& t : threads) t.join();
  for (const Set& out : seen) EXPECT_EQ(out, alone);
}

// A directory of millions of names used to be held whole until it was
// sorted; past the cap only the first names in byte order are kept.
TEST(WalkEntries, ADirectoryPastTheCapKeepsItsFirstNames) {
  const zelta::test::TempDir tmp("zelta-walk");
  const fs::path root = tmp.path();
  // Written out of order, so the directory's own order is not byte order.
  for (const char* name : {"m", "c", "x", "a", "q", "b", "z"}) write(root / name);
  WalkOptions options;
  options.max_names_per_directory = 3;
  EXPECT_EQ(files(root, options), (Set{"a", "b", "c"}));
  // A cap equal to the number of names drops none.
  options.max_names_per_directory = 7;
  EXPECT_EQ(files(root, options).size(), 7u);
}

TEST(WalkErrors, AMissingRootAndAnUnreadableDirectoryAreErrorEntries) {
  std::vector<int> errors;
  walk("/nonexistent/zelta-walk", {}, [&](const WalkEntry& e) {
    errors.push_back(e.error);
    return true;
  });
  EXPECT_EQ(errors, std::vector<int>{ENOENT});

  const zelta::test::TempDir tmp("zelta-walk");
  const fs::path root = tmp.path();
  // The modes below are set outright, since the umask or the temporary directory's own mode could
  // shut the child's user out of more than locked.
  write(root / "locked/secret.txt");
  write(root / "open/a.txt");
  write(root / "z.txt");
  ::chmod(root.c_str(), 0755);
  ::chmod((root / "open").c_str(), 0755);
  ::chmod((root / "open/a.txt").c_str(), 0644);
  ::chmod((root / "z.txt").c_str(), 0644);
  ::chmod((root / "locked").c_str(), 0);
  // Permissions do not stop root: the walk runs in a child as nobody.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves by _exit alone, so it never runs the destructor of tmp, which still belongs
  // to the parent.
  if (child == 0) {
    // The group goes first: once the uid is given up, the process may no longer change its gid. A
    // caller who is not root walks as itself.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    Set regular;
    std::string error_path;
    int error = 0;
    walk(root.string(), {}, [&](const WalkEntry& e) {
      if (e.error != 0) {
        error_path = std::string(e.relative);
        error = e.error;
      } else if (e.type == FileType::Regular) {
        regular.insert(std::string(e.relative));
      }
      return true;
    });
    if (error_path != "locked" || error != EACCES) ::_exit(11);
    ::_exit(regular == Set{"open/a.txt", "z.txt"} ? 0 : 12);
  }
  // The parent waits before giving locked its mode back, or the child might find it readable. That
  // happens ahead of the asserts, which can leave the test early.
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod((root / "locked").c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not drop privileges, 11: no error entry, 12: wrong files";
}

}  // namespace
}  // namespace os

/*
 * Builds throwaway directories and checks what list_dir makes of them: the order, the cut at the
 * cap with its count of dropped entries, the hidden and ignored marks, and the names it leaves
 * out. Expected results are either literal or computed with entry_less and compared index by
 * index. The remaining tests cover the global excludes file, which global_excludes_now reads,
 * settle_global_excludes settles and ask_global_excludes_file looks up afresh. The settled answer
 * belongs to the whole process, so the test that must start without it runs in a new one.
 */
#include "tree/mod/listing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "tree/mod/walk_level.hpp"
#include "tree_fixture.hpp"

namespace zelta::tree::test {
namespace {

// The pointer leads into the listing's own pairs, so it is good only while that listing lives
// unchanged; null means the path was not listed.
const TreeEntry* find(const DirListing& listing, const std::string& path) {
  for (const auto& [p, entry] : listing.pairs)
    if (p == path) return &entry;
  return nullptr;
}

TEST(ListDir, CapsAtFiveThousandDirectoriesFirst) {
  zelta::test::TempDir dir("zelta-list");
  for (int i = 0; i < 4999; ++i) write_file(dir.path() / ("f" + std::to_string(i)));
  fs::create_directories(dir.path() / "zz-dir");
  DirListing all = list_dir(dir.path().string(), false);
  // 4999 files and one directory fill the cap exactly, so nothing is cut yet; the next file makes
  // 5001 and one entry has to go.
  EXPECT_EQ(all.pairs.size(), 5000u);
  EXPECT_EQ(all.truncated, 0u);
  write_file(dir.path() / "f5000");
  DirListing cut = list_dir(dir.path().string(), false);
  ASSERT_EQ(cut.pairs.size(), 5000u);
  EXPECT_EQ(cut.truncated, 1u);
  // The directory sorts first in spite of its name, so the cut can never reach it here.
  EXPECT_EQ(cut.pairs.front().second.name, "zz-dir");
  EXPECT_EQ(cut.pairs[1].second.name, "f0");
  EXPECT_EQ(cut.pairs[2].second.name, "f1");
  EXPECT_EQ(cut.pairs.back().second.name, "f4998");  // f4999 and f5000 dropped; sorted by value
  EXPECT_TRUE(std::is_sorted(cut.pairs.begin(), cut.pairs.end(), entry_less));
}

// Past the cap the listing keeps only the best entries while it walks: the
// result must match a full sort cut at the cap, with the ignore marks the
// rules give. Names are made in an order unlike the tree's (case, digit runs
// by value, directories first) so a wrong cut shows.
TEST(ListDir, PastTheCapTheFirstEntriesOfAFullSort) {
  zelta::test::TempDir dir("zelta-list");
  const fs::path d = dir.path();
  fs::create_directories(d / ".git");  // the git rules apply inside a work tree
  write_file(d / ".gitignore", "*7\n");
  std::vector<ListedEntry> all;
  auto add = [&](const std::string& name, bool is_dir) {
    TreeEntry entry;
    entry.name = name;
    entry.is_dir = is_dir;
    entry.hidden = name.starts_with('.');
    all.emplace_back((d / name).string(), entry);
  };
  add(".git", true);
  add(".gitignore", false);
  constexpr int count = 12000;
  for (int i = 0; i < count; ++i) {
    // 7919 shares no factor with 12000, so no number repeats: i = 1 gives 7919 and i = 2 gives
    // 15838 - 12000 = 3838, named ITEM_7919 and item3838.
    const int k = (i * 7919) % count;  // a permutation of 0..count-1
    const std::string name = std::string(k % 3 == 0 ? "Item" : k % 3 == 1 ? "item" : "ITEM_") + std::to_string(k);
    // Multiples of 97 below 12000, zero included, make 124 directories scattered through the order
    // of creation.
    const bool is_dir = k % 97 == 0;
    if (is_dir)
      fs::create_directory(d / name);
    else
      write_file(d / name);
    add(name, is_dir);
  }
  std::sort(all.begin(), all.end(), entry_less);
  all.resize(max_listing);

  for (const bool respect : {true, false}) {
    SCOPED_TRACE(respect ? "respect_gitignore" : "plain");
    const DirListing listing = list_dir(d.string(), respect);
    // The 2 stands for .git and .gitignore, which are listed too: with a cap of 5000, 12002 - 5000
    // = 7002 entries are dropped.
    EXPECT_EQ(listing.truncated, count + 2 - max_listing);
    ASSERT_EQ(listing.pairs.size(), max_listing);
    for (std::size_t i = 0; i < max_listing; ++i) {
      SCOPED_TRACE(all[i].first);
      TreeEntry expected = all[i].second;
      // The pattern *7 has no trailing slash, so it marks directories as well as files, and only
      // when the rules are respected.
      expected.ignored = respect && expected.name.ends_with('7');
      EXPECT_EQ(listing.pairs[i].first, all[i].first);
      EXPECT_EQ(listing.pairs[i].second, expected);
      // One missing or extra entry shifts all that follow, so the first wrong path ends the
      // comparison instead of reporting thousands.
      if (listing.pairs[i].first != all[i].first) break;
    }
  }
}

TEST(ListDir, NamesMarksAndIgnoreRules) {
  zelta::test::TempDir dir("zelta-list");
  const fs::path d = dir.path();
  git_init(d);
  write_file(d / ".gitignore", "secret.txt\nbuild/\n");
  write_file(d / ".ignore", "hidden-by-ignore\n");
  write_file(d / "secret.txt");
  write_file(d / "hidden-by-ignore");
  write_file(d / ".DS_Store");
  write_file(d / ".env");
  write_file(d / "plain.txt");
  fs::create_directories(d / "build");
  fs::create_directories(d / "real-dir");
  fs::create_directory_symlink(d / "real-dir", d / "link-dir");
  // The byte 0xff never occurs in valid UTF-8, so this name cannot be shown as text.
  write_file(d / std::string("bad-\xff-name"));

  for (const bool respect : {true, false}) {
    SCOPED_TRACE(respect ? "respect_gitignore" : "plain");
    const DirListing listing = list_dir(d.string(), respect);
    EXPECT_FALSE(find(listing, (d / ".DS_Store").string()));
    EXPECT_FALSE(find(listing, (d / "hidden-by-ignore").string()));  // .ignore: never listed
    EXPECT_FALSE(find(listing, (d / std::string("bad-\xff-name")).string()));
    const TreeEntry* env = find(listing, (d / ".env").string());
    ASSERT_TRUE(env);
    EXPECT_TRUE(env->hidden);
    const TreeEntry* secret = find(listing, (d / "secret.txt").string());
    ASSERT_TRUE(secret);
    // An entry matched by .gitignore stays in the listing and only carries the mark, unlike one
    // matched by .ignore.
    EXPECT_EQ(secret->ignored, respect);
    const TreeEntry* build = find(listing, (d / "build").string());
    ASSERT_TRUE(build);
    EXPECT_TRUE(build->is_dir);
    EXPECT_EQ(build->ignored, respect);
    const TreeEntry* plain = find(listing, (d / "plain.txt").string());
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->ignored);
    const TreeEntry* link = find(listing, (d / "link-dir").string());
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->is_dir);  // links are not followed
  }
}

TEST(ListDir, MissingDirectoryListsEmpty) {
  const DirListing listing = list_dir("/nonexistent/zelta/dir", true);
  EXPECT_TRUE(listing.pairs.empty());
  EXPECT_EQ(listing.truncated, 0u);
  // An empty directory also gives no pairs and no truncation; only this flag tells the two apart.
  EXPECT_TRUE(listing.missing);
  const zelta::test::TempDir empty("zelta-empty");
  EXPECT_FALSE(list_dir(empty.path().string(), true).missing);
}

// A listing asked git for its excludes file first, so a slow git (a network
// file system, a wrapper) kept the drawer empty until it answered. Run in a
// fresh process: the answer is kept once per process.
TEST(ListDir, AListingNeverWaitsForGit) {
  // This style runs the test binary again for the child instead of only forking, so an answer
  // settled by an earlier test is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const zelta::test::TempDir tmp("zelta-slow-git");
  // Written by hand, since git_init would need git itself to set up the repository.
  write_file(tmp.path() / "repo/.git/HEAD", "ref: refs/heads/main\n");
  write_file(tmp.path() / "repo/a.txt");
  const fs::path started = tmp.path() / "git-started";
  // The marker is made before the sleep, so a git that was started shows even if nobody waited for
  // it.
  write_file(tmp.path() / "bin/git", "#!/bin/sh\ntouch '" + started.string() + "'\nsleep 5\n");
  fs::permissions(tmp.path() / "bin/git", fs::perms::owner_all);
  // Exit code 0 needs both entries, .git and a.txt, and no marker.
  EXPECT_EXIT(
      {
        ::setenv("PATH", (tmp.path().string() + "/bin:/usr/bin:/bin").c_str(), 1);
        ::setenv("HOME", tmp.path().c_str(), 1);
        const DirListing listing = list_dir((tmp.path() / "repo").string(), true);
        std::_Exit(listing.pairs.size() == 2 && !fs::exists(started) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Listings on the background threads read the answer while one of them
// settles it: every reader sees the default or the one final answer.
TEST(GlobalExcludes, ReadersAndSettlersOnManyThreadsAgree) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized: a reader writes only its own slot, and the
  // slots are read after the joins, so they need no lock.
  std::vector<std::optional<std::string>> settled_seen(4);
  for (std::size_t i = 0; i < settled_seen.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!stop.load()) {
        const GlobalExcludes now = global_excludes_now();
        if (now.settled) {
          // A settled answer without a file needs a text of its own, or it would look like a slot
          // never filled.
          settled_seen[i] = now.file.value_or("(none)");
          return;
        }
      }
    });
  }
  std::vector<std::thread> settlers;
  for (int i = 0; i < 3; ++i) settlers.emplace_back([] { (void)settle_global_excludes(); });
  for (std::thread& t : settlers) t.join();
  EXPECT_TRUE(global_excludes_now().settled);
  // Set only after the settlers are joined; it also lets the readers end if the answer never
  // settled.
  stop = true;
  for (std::thread& t : threads) t.join();
  const std::string final_answer = global_excludes_now().file.value_or("(none)");
  // A reader stopped before it saw a settled answer has an empty slot, which counts as agreeing.
  for (const auto& seen : settled_seen) EXPECT_EQ(seen.value_or(final_answer), final_answer);
}

TEST(GlobalExcludes, GitSettingThenTheXdgFileThenTheOneInHome) {
  const zelta::test::TempDir tmp("zelta-excludes");
  write_file(tmp.path() / "gitconfig", "[core]\n\texcludesFile = ~/my-ignore\n");
  write_file(tmp.path() / "xdg/git/ignore");
  write_file(tmp.path() / ".config/git/ignore");
  zelta::test::ScopedEnv home("HOME", tmp.path().string());
  // Keeps the machine's system-wide git configuration from supplying an excludes file.
  zelta::test::ScopedEnv nosystem("GIT_CONFIG_NOSYSTEM", "1");
  {
    zelta::test::ScopedEnv global("GIT_CONFIG_GLOBAL", (tmp.path() / "gitconfig").string());
    // The path set in the configuration is returned though my-ignore was never made, with ~ taken
    // from HOME.
    EXPECT_EQ(ask_global_excludes_file(tmp.path().string()), (tmp.path() / "my-ignore").string());
  }
  // Names a file that does not exist, so from here on no setting answers and the default places
  // are tried.
  zelta::test::ScopedEnv global("GIT_CONFIG_GLOBAL", (tmp.path() / "none").string());
  {
    zelta::test::ScopedEnv xdg("XDG_CONFIG_HOME", (tmp.path() / "xdg").string());
    // Both default files exist at this point, so the answer shows which comes first.
    EXPECT_EQ(ask_global_excludes_file(tmp.path().string()), (tmp.path() / "xdg/git/ignore").string());
  }
  zelta::test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(ask_global_excludes_file(tmp.path().string()), (tmp.path() / ".config/git/ignore").string());
  fs::remove(tmp.path() / ".config/git/ignore");
  // A default place counts only while its file exists. The answers differ within one process, so
  // this function does not keep its first one.
  EXPECT_EQ(ask_global_excludes_file(tmp.path().string()), std::nullopt);
}

}  // namespace
}  // namespace zelta::tree::test

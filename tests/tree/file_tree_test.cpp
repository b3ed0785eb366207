#include "tree/mod/file_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tree_fixture.hpp"

namespace zelta::tree::test {
namespace {

using namespace std::chrono_literals;

TEST(TreeRows, UnlistedDirectoryIsOneLoadingRowAndACutOneEndsWithMore) {
  EntryMap entries;
  entries["/r"] = TreeEntry{"r", std::nullopt, 0, true, true, false, false};
  std::vector<TreeRow> rows;
  collect_rows("/r", entries, false, 0, rows);
  EXPECT_EQ(rows, (std::vector<TreeRow>{{TreeRowKind::Loading, "/r", 0, false, false, 0}}));

  entries["/r"].children = std::vector<std::string>{"/r/.h", "/r/a", "/r/gone"};
  entries["/r"].truncated = 7;
  entries["/r/.h"] = TreeEntry{".h", std::nullopt, 0, false, false, true, false};
  entries["/r/a"] = TreeEntry{"a", std::nullopt, 0, false, false, false, false};
  rows.clear();
  collect_rows("/r", entries, false, 0, rows);
  EXPECT_EQ(rows, (std::vector<TreeRow>{{TreeRowKind::Entry, "/r/a", 0, false, false, 0},
                                        {TreeRowKind::More, "/r/…", 0, false, false, 7}}));
}

TEST(ChangedDirectories, DistinctParentsInOrderAndNoErrorBatches) {
  os::WatchBatch batch;
  for (int i = 0; i < 100; ++i) batch.events.push_back({os::FileEventKind::Created, {"/w/d/f" + std::to_string(i)}});
  batch.events.push_back({os::FileEventKind::Renamed, {"/w/x/a", "/w/d/b"}});
  EXPECT_EQ(changed_directories(batch), (std::vector<std::string>{"/w/d", "/w/x"}));
  EXPECT_TRUE(changed_directories(os::WatchBatch{{}, {{"gone", std::nullopt}}}).empty());
}

class FileTreeModel : public FileTreeTest {};

TEST_F(FileTreeModel, FilterKeepsMatchesWithTheirAncestors) {
  write_file(dir() / "src/index.ts");
  write_file(dir() / "src/main.c");
  write_file(dir() / "readme.md");
  write_file(dir() / "my file.txt");
  write_file(dir() / ".hidden-in");
  write_file(dir() / "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3");  // ΟΔΟΣ, ending in a capital sigma
  open();
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at("src"), cx); });
  ASSERT_EQ(row_paths().size(), 6u);
  struct Case {
    const char* filter;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"in", {at("src"), at("src/index.ts"), at("src/main.c")}},
      {"README", {at("readme.md")}},
      {" ", {at("my file.txt")}},  // not trimmed
      {"zzz", {}},
      // Each character lower-cased alone: the last sigma is the plain one.
      {"\xCE\xBF\xCF\x83", {at("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3")}},  // "οσ" keeps ΟΔΟΣ
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.set_filter_text(c.filter, cx); });
    EXPECT_EQ(row_paths(), c.rows);
    EXPECT_LE(tree().selected(), c.rows.empty() ? 0u : c.rows.size() - 1);
  }
}

// A selected entry deleted or moved away (the tree's delete,
// or rm and mv in a shell) sent the selection to its folder, or to the
// first row when that was the root, so a second delete asked about that
// folder and trashed it. A gone entry leaves the selection at its place;
// one that only lost its row (its folder closed) still hands it up.
TEST_F(FileTreeModel, SelectionStaysAtTheRowOfAnEntryThatIsGone) {
  struct Case {
    const char* name;
    const char* selected;
    const char* gone;       // removed from disk, then its folder listed again
    const char* collapsed;  // or this folder closed instead
    const char* now;        // the row selected afterwards
  };
  const Case cases[] = {
      {"TopLevelFileTakesTheNext", "c.txt", "c.txt", nullptr, "d.txt"},
      {"LastRowTakesTheOneAbove", "e.txt", "e.txt", nullptr, "d.txt"},
      {"FolderGoesWithItsRows", "src/a/main.c", "src/a", nullptr, "src/b.c"},
      {"LastInAFolderTakesTheNextRowBelowIt", "src/b.c", "src/b.c", nullptr, "c.txt"},
      {"ClosedFolderTakesItsChildsPlace", "src/a/main.c", nullptr, "src/a", "src/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir() / "src");
    for (const char* f : {"src/a/main.c", "src/b.c", "c.txt", "d.txt", "e.txt"}) write_file(dir() / f);
    open();
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at("src"), cx); });
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at("src/a"), cx); });
    ASSERT_EQ(row_paths().size(), 7u);
    const auto& rows = row_paths();
    const auto row = std::find(rows.begin(), rows.end(), at(c.selected));
    ASSERT_NE(row, rows.end());
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.select_row(std::size_t(row - rows.begin()), cx); });
    if (c.gone) {
      fs::remove_all(dir() / c.gone);
      const std::string parent(parent_path(at(c.gone)));
      with_tree([&](FileTree& t, FileTree::Cx& cx) { t.load_dir(parent, cx); });
      EXPECT_FALSE(tree().entries().contains(at(c.gone)));
    } else {
      with_tree([&](FileTree& t, FileTree::Cx& cx) { t.collapse_dir(at(c.collapsed), cx); });
    }
    EXPECT_EQ(selected_path(), at(c.now));
  }
}

TEST_F(FileTreeModel, BelowAnIgnoredDirectoryEverythingIsIgnored) {
  git_init(dir());
  write_file(dir() / ".gitignore", "build/\n");
  write_file(dir() / "build/sub/x.o");
  open();
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at("build"), cx); });
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at("build/sub"), cx); });
  EXPECT_TRUE(tree().entries().at(at("build/sub")).ignored);
  EXPECT_TRUE(tree().entries().at(at("build/sub/x.o")).ignored);
}

TEST_F(FileTreeModel, ChangesListTheDirectoryAgainAndReadGitOnce800MsLater) {
  fs::create_directories(dir() / "d");
  fs::create_directories(dir() / "closed");
  fs::create_directories(dir() / "open");
  write_file(dir() / "gone/inner/f");
  open();
  ASSERT_TRUE(tree().watching());
  for (const char* d : {"d", "closed", "open", "gone", "gone/inner"})
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at(d), cx); });
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.collapse_dir(at("closed"), cx); });
  EXPECT_FALSE(tree().watched(at("closed")));
  EXPECT_TRUE(tree().watched(dir().string()));

  const std::uint64_t reads = tree().git_reads_started();
  const std::uint64_t listings = tree().listings_started();
  for (int i = 0; i < 100; ++i) write_file(dir() / "d" / ("f" + std::to_string(i)));
  ASSERT_TRUE(wait([&] { return tree().entries().at(at("d")).children->size() == 100; }));
  EXPECT_TRUE(tree().git_refresh_pending());
  EXPECT_EQ(tree().git_reads_started(), reads);
  t_.advance_clock(799ms);
  EXPECT_EQ(tree().git_reads_started(), reads);
  t_.advance_clock(1ms);
  // (A slow build may still get a late batch of the stream, which arms the
  // next read; that one waits for the clock.)
  EXPECT_EQ(tree().git_reads_started(), reads + 1);

  // A collapsed directory hears nothing: a change in it, then one in an open
  // directory as a fence; only the open one is listed again.
  const std::uint64_t before_fence = tree().listings_started();
  EXPECT_GE(before_fence, listings + 1);
  write_file(dir() / "closed/new");
  write_file(dir() / "open/new");
  ASSERT_TRUE(wait([&] { return tree().entries().at(at("open")).children->size() == 1; }));
  EXPECT_EQ(tree().entries().at(at("closed")).children->size(), 0u);

  // A deleted subdirectory goes with everything listed below it.
  fs::remove_all(dir() / "gone");
  ASSERT_TRUE(wait([&] { return !tree().entries().contains(at("gone")); }));
  EXPECT_FALSE(tree().entries().contains(at("gone/inner")));
  EXPECT_FALSE(tree().entries().contains(at("gone/inner/f")));
}

TEST_F(FileTreeModel, OneBatchOfAHundredChangesIsOneListing) {
  // The files exist before the directory is watched, so only the batch
  // given here reports them.
  os::WatchBatch batch;
  for (int i = 0; i < 100; ++i) {
    write_file(dir() / "d" / ("f" + std::to_string(i)));
    batch.events.push_back({os::FileEventKind::Created, {dir() / "d" / ("f" + std::to_string(i))}});
  }
  open();
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at("d"), cx); });
  const std::uint64_t listings = tree().listings_started();
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.on_changed_directories(changed_directories(batch), cx); });
  EXPECT_EQ(tree().listings_started(), listings + 1);
  EXPECT_EQ(tree().entries().at(at("d")).children->size(), 100u);
}

// A folder of thousands of entries where files come and go all the time
// had the UI thread merge a new listing of it at every watcher tick, and
// took a whole core for as long as the churn lasted.
TEST_F(FileTreeModel, ALargeFolderThatKeepsChangingIsListedOncePerDebounce) {
  for (std::size_t i = 0; i <= busy_listing_entries; ++i) write_file(dir() / "big" / ("f" + std::to_string(i)));
  write_file(dir() / "small/f");
  open();
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at("big"), cx); });
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at("small"), cx); });
  const auto changed = [&](const char* d) {
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.on_changed_directories({at(d)}, cx); });
  };
  const auto listed = [&](const char* d, const char* name) {
    const auto& children = *tree().entries().at(at(d)).children;
    return std::find(children.begin(), children.end(), at(std::string(d) + "/" + name)) != children.end();
  };
  const std::uint64_t listings = tree().listings_started();

  write_file(dir() / "big/new1");
  changed("big");
  EXPECT_EQ(tree().listings_started(), listings + 1);
  EXPECT_TRUE(listed("big", "new1"));
  write_file(dir() / "big/new2");
  changed("big");
  changed("big");
  EXPECT_EQ(tree().listings_started(), listings + 1);
  EXPECT_FALSE(listed("big", "new2"));
  t_.advance_clock(watch_debounce);
  t_.run_until_idle();
  EXPECT_EQ(tree().listings_started(), listings + 2);
  EXPECT_TRUE(listed("big", "new2"));

  // A small folder is listed at every change, and a listing asked for while
  // one is in flight follows it: the one in flight may have read the folder
  // before the change.
  changed("small");
  changed("small");
  EXPECT_EQ(tree().listings_started(), listings + 4);
  with_tree([&](FileTree& t, FileTree::Cx& cx) {
    t.load_dir(at("small"), cx);
    t.load_dir(at("small"), cx);
  });
  EXPECT_EQ(tree().listings_started(), listings + 6);
}

TEST_F(FileTreeModel, RevealListsTheLevelsItWaitsFor) {
  write_file(dir() / "a/b/file.txt");
  write_file(dir() / "other/x.txt");
  open({}, at("a"));
  // Two unlisted levels down.
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.reveal_path(at("a/b/file.txt"), cx); });
  ASSERT_TRUE(wait([&] { return selected_path() == at("a/b/file.txt"); }));
  EXPECT_FALSE(tree().pending_reveal());

  // A missing path changes nothing, not even the filter.
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.set_filter_text("zz", cx); });
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.reveal_path(at("a/missing"), cx); });
  EXPECT_EQ(tree().filter().text, "zz");
  EXPECT_EQ(tree().root(), at("a"));

  // Outside the root: re-rooted at its directory, the filter cleared.
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.reveal_path(at("other/x.txt"), cx); });
  ASSERT_TRUE(wait([&] { return selected_path() == at("other/x.txt"); }));
  EXPECT_EQ(tree().root(), at("other"));
  EXPECT_EQ(tree().filter().text, "");
}

// A link to a directory is listed as a file and cannot be opened. A reveal
// through one used to ask to open the link, which did nothing: the rows kept
// the filter that had just been cleared and the reveal stayed pending.
TEST_F(FileTreeModel, RevealThroughALinkedDirectoryStopsAtTheLink) {
  write_file(dir() / "target/x");
  fs::create_directory_symlink(dir() / "target", dir() / "link");
  open();
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.set_filter_text("target", cx); });
  ASSERT_EQ(row_paths(), (std::vector<std::string>{at("target")}));
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.reveal_path(at("link/x"), cx); });
  EXPECT_EQ(tree().filter().text, "");
  EXPECT_EQ(row_paths(), (std::vector<std::string>{at("target"), at("link")}));
  EXPECT_FALSE(tree().pending_reveal());
  EXPECT_EQ(selected_path(), at("link"));
}

TEST_F(FileTreeModel, SetRootEmitsOnlyWhenTheRootMoves) {
  fs::create_directories(dir() / "sub/open");
  write_file(dir() / "file");
  open();
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at("sub"), cx); });
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at("sub/open"), cx); });
  std::vector<std::string> roots;
  ui::Subscription sub = t_.app().subscribe(tree_, [&](const FileTreeEvent& e, ui::App&) {
    if (const auto* changed = std::get_if<tree_event::RootChanged>(&e)) roots.push_back(changed->path);
  });
  for (const std::string& p : {dir().string(), at("file"), at("nope")})
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.set_root(p, cx); });
  EXPECT_TRUE(roots.empty());
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.set_root(at("sub"), cx); });
  EXPECT_EQ(roots, (std::vector<std::string>{at("sub")}));
  // Open directories under the new root stay open and are watched again;
  // the old root is not.
  EXPECT_TRUE(tree().watched(at("sub/open")));
  EXPECT_FALSE(tree().watched(dir().string()));
  EXPECT_EQ(row_paths(), (std::vector<std::string>{at("sub/open")}));
}

// A root that moved away and back showed its open
// folders as they were when it left (deleted files listed, new ones
// missing) until something changed inside them again.
TEST_F(FileTreeModel, OpenFoldersListedAgainWhenTheRootComesBack) {
  write_file(dir() / "repo/sub/deep/shown.txt");
  write_file(dir() / "repo/kept/k.txt");
  fs::create_directories(dir() / "odd");
  open({}, at("repo"));
  ASSERT_TRUE(tree().watching());
  for (const char* d : {"repo/sub", "repo/sub/deep", "repo/kept"})
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at(d), cx); });
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.set_root(at("odd"), cx); });
  write_file(dir() / "repo/sub/deep/while-away.txt");
  fs::remove(dir() / "repo/sub/deep/shown.txt");
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.set_root(at("repo"), cx); });
  ASSERT_TRUE(wait([&] {
    return tree().entries().at(at("repo/sub/deep")).children ==
           std::vector<std::string>{at("repo/sub/deep/while-away.txt")};
  }));
  EXPECT_EQ(row_paths(), (std::vector<std::string>{at("repo/kept"), at("repo/kept/k.txt"), at("repo/sub"),
                                                   at("repo/sub/deep"), at("repo/sub/deep/while-away.txt")}));

  // A folder the watcher kept following is not listed again: going down to
  // repo/sub lists only the new root.
  const std::uint64_t listings = tree().listings_started();
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.set_root(at("repo/sub"), cx); });
  EXPECT_EQ(tree().listings_started(), listings + 1);
}

}  // namespace
}  // namespace zelta::tree::test

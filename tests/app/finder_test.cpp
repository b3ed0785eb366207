// The file finder: the index walk (its filters, order and cap), the ranking
// bonuses, and on the headless back end the index's reuse with a fake clock
// and the three ways to confirm a row.

#include "app/finder.hpp"

#include <sys/stat.h>

#include <chrono>
#include <tuple>

#include "keymap/resolve/key_bindings.hpp"
#include "root_fixture.hpp"
#include "unicode/white_space.hpp"

namespace zelta::app::test {
namespace {

using namespace overlays;
using namespace std::chrono_literals;
using Paths = std::vector<std::string>;

void touch(const fs::path& path) { write_text(path, "x"); }

TEST(FinderWalk, RegularFilesNearestFirstWithoutDsStoreHiddenOrInvalidNames) {
  const zelta::test::TempDir tmp("zelta-finder");
  for (const char* name : {"b.txt", "a/z.txt", "a/b/c.txt", ".h/x", "A.txt", ".DS_Store", "a/.DS_Store"})
    touch(tmp.path() / name);
  // Issue 28: a name that is not UTF-8 came back with U+FFFD in it, and
  // confirming it opened a file that does not exist. It is left out.
  touch(tmp.path() / "a/\xff.txt");
  fs::create_directories(tmp.path() / "empty");
  fs::create_symlink("b.txt", tmp.path() / "link");
  const std::string root = tmp.path().string();
  auto walked = walk_file_index(root, true, false, std::nullopt);
  EXPECT_EQ(walked.paths, (Paths{"A.txt", "b.txt", "a/z.txt", "a/b/c.txt"}));
  EXPECT_FALSE(walked.truncated);
  walked = walk_file_index(root, true, true, std::nullopt);
  EXPECT_EQ(walked.paths, (Paths{"A.txt", "b.txt", ".h/x", "a/z.txt", "a/b/c.txt"}));

  // At the cap the list is whole; one file more stops the walk.
  walked = walk_file_index(root, true, false, std::nullopt, 4);
  EXPECT_EQ(walked.paths.size(), 4u);
  EXPECT_FALSE(walked.truncated);
  walked = walk_file_index(root, true, false, std::nullopt, 3);
  EXPECT_TRUE(walked.truncated);
  // Issue 30's testers: the walk went depth first, so a big folder filled
  // the index and files at the root were missing from it; the files kept
  // are the nearest the root.
  EXPECT_EQ(walked.paths, (Paths{"A.txt", "b.txt", "a/z.txt"}));
}

TEST(FinderWalk, GitRulesAndTheParentsFollowTheSwitchAndDotIgnoreAlwaysHolds) {
  const zelta::test::TempDir tmp("zelta-finder");
  const fs::path repo = tmp.path() / "repo";
  fs::create_directories(repo);
  ASSERT_EQ(std::system(("git init -q '" + repo.string() + "'").c_str()), 0);
  write_text(repo / ".gitignore", "*.log\n*.tmp\n");
  write_text(repo / "sub/.ignore", "secret\n");
  write_text(tmp.path() / "global", "*.glob\n");
  for (const char* name : {"sub/a.txt", "sub/x.log", "sub/y.tmp", "sub/secret", "sub/z.glob"}) touch(repo / name);
  const std::string sub = (repo / "sub").string(), global = (tmp.path() / "global").string();
  EXPECT_EQ(walk_file_index(sub, true, false, global).paths, (Paths{"a.txt"}));
  EXPECT_EQ(walk_file_index(sub, false, false, global).paths, (Paths{"a.txt", "x.log", "y.tmp", "z.glob"}));
}

TEST(FinderRanking, BonusesForTheFileNameDepthAndRecency) {
  struct Case {
    std::string_view name;
    Paths paths;
    std::string query;
    std::deque<std::string> recent;  // under the root /r
    Paths order;                     // paths in result order
    std::vector<int> bonus;          // per path of `order`: the score beyond the matcher's
  };
  Paths files;
  std::deque<std::string> recent;
  for (int i = 0; i < 13; ++i) files.push_back("n" + std::to_string(i));
  for (int i = 0; i < 12; ++i) recent.push_back(i == 1 ? "/elsewhere/n1" : "/r/n" + std::to_string(i));
  const Case cases[] = {
      {"DepthCosts", {"a/b/c.txt", "a/c.txt", "c.txt"}, "c", {}, {"c.txt", "a/c.txt", "a/b/c.txt"}, {8, 7, 6}},
      {"MatchInTheDirectory", {"ab/x.c", "x/ab.c"}, "ab", {}, {"x/ab.c", "ab/x.c"}, {7, -1}},
      {"NameBonus", {"main/src/lib.rs", "src/main.rs"}, " main ", {}, {"src/main.rs", "main/src/lib.rs"}, {7, -2}},
      {"RecencyTwentyDownToTen",
       files,
       "",
       recent,
       {"n0", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10", "n11", "n1", "n12"},
       {20, 18, 17, 16, 15, 14, 13, 12, 11, 10, 10, 0, 0}},
      {"RecencyWithAQuery", {"x/n5", "n5"}, "n5", {"/r/x/n5"}, {"x/n5", "n5"}, {27, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto results = rank_finder_paths(c.paths, c.query, recent_file_ranks(c.recent, "/r/"));
    ASSERT_EQ(results.size(), c.order.size());
    palette::FuzzyMatcher matcher(unicode::trim_white_space(c.query));
    for (std::size_t i = 0; i < results.size(); ++i) {
      const std::string& path = c.paths[results[i].index];
      EXPECT_EQ(path, c.order[i]);
      EXPECT_EQ(results[i].score - matcher.score(path)->score, c.bonus[i]) << path;
    }
  }
}

TEST(FinderRanking, KeepsTheBest500InIndexOrderOnTies) {
  Paths paths;
  for (int i = 0; i < 600; ++i) paths.push_back(std::to_string(i));
  const auto results = rank_finder_paths(paths, "", recent_file_ranks({"/r/599"}, "/r"));
  ASSERT_EQ(results.size(), 500u);
  EXPECT_EQ(results[0].index, 599u);
  for (std::size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i].index, i - 1);
  EXPECT_TRUE(rank_finder_paths(paths, "zz", {}).empty());
}

class FinderTest : public RootViewTest {
 protected:
  void open_finder_window(config::Config config = {},
                          std::optional<std::vector<std::string>> command = std::vector<std::string>{"/bin/sh"}) {
    keymap::install_key_bindings(t_, keymap::resolve_keymap(config.keymap));
    open(std::move(config), std::nullopt, {1280, 800}, std::move(command));
  }
  void keys(std::string_view k) { t_.simulate_keystrokes(window_.id(), k); }
  const FileFinder* finder() {
    const auto& o = root().overlay();
    return o ? std::get_if<FileFinder>(&*o) : nullptr;
  }
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    if (finder() && root().finder_index())
      for (const auto& r : finder()->results) out.push_back((*root().finder_index()->paths)[r.index]);
    return out;
  }
};

TEST_F(FinderTest, OneWalkPerRootIn30SecondsAndTheOldIndexServesTillTheNewOneIsBuilt) {
  touch(home() / "first.txt");
  touch(home() / "b/second.txt");
  open_finder_window();
  keys("ctrl-shift-o");
  ASSERT_NE(finder(), nullptr);
  t_.run_until_idle();
  ASSERT_TRUE(root().finder_index().has_value());
  EXPECT_FALSE(root().finder_indexing());
  const ui::Instant built = root().finder_index()->built_at;
  EXPECT_EQ(root().finder_index()->root, home().string());
  EXPECT_EQ(shown().front(), "first.txt");

  // Opened again within 30 s: no walk.
  keys("escape");
  t_.advance_clock(29s);
  keys("ctrl-shift-o");
  EXPECT_FALSE(root().finder_indexing());
  t_.run_until_idle();
  EXPECT_EQ(root().finder_index()->built_at, built);

  // Past 30 s it walks again.
  keys("escape");
  t_.advance_clock(2s);
  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) {
    r.open_file_finder(w, cx);
    EXPECT_TRUE(r.finder_indexing());
  });
  t_.run_until_idle();
  EXPECT_GT(root().finder_index()->built_at, built);

  // A new root: the old root's files show until its walk ends.
  emit(focused(), ev::CwdChanged{(home() / "b").string()});
  ASSERT_EQ(root().file_tree().root(), (home() / "b").string());
  keys("escape");
  with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) {
    r.open_file_finder(w, cx);
    EXPECT_TRUE(r.finder_indexing());
    EXPECT_EQ(r.finder_index()->root, home().string());
  });
  EXPECT_EQ(shown().front(), "first.txt");
  t_.run_until_idle();
  EXPECT_EQ(root().finder_index()->root, (home() / "b").string());
  EXPECT_EQ(shown(), Paths{"second.txt"});
}

// A walk that ended while the finder was open ranked the query again and
// put the selection back on the first row, so Enter opened another file
// than the one the user had moved to. The query has not changed: the file
// stays selected. One the new index no longer lists (deleted, or the index
// served meanwhile was another folder's) leaves the first row: its row
// would name an unrelated file.
TEST_F(FinderTest, ANewIndexKeepsTheSelectedFileOrElseGoesToTheFirstRow) {
  for (const char* name : {"b.txt", "c.txt", "d.txt", "e.txt"}) touch(home() / name);
  open_finder_window();
  keys("ctrl-shift-o");
  t_.run_until_idle();
  ASSERT_EQ(shown(), (Paths{"b.txt", "c.txt", "d.txt", "e.txt"}));
  keys("escape");

  // The stale index serves while the walk runs and the user moves to d.txt.
  auto reopen_and_select = [&](std::size_t row) {
    t_.advance_clock(31s);
    with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) {
      r.open_file_finder(w, cx);
      ASSERT_TRUE(r.finder_indexing());
      r.move_overlay_selection(static_cast<int>(row), cx);
    });
    t_.run_until_idle();
    EXPECT_FALSE(root().finder_indexing());
  };
  touch(home() / "a.txt");
  reopen_and_select(2);
  ASSERT_EQ(shown(), (Paths{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}));
  EXPECT_EQ(finder()->selected, 3u);

  keys("escape");
  fs::remove(home() / "d.txt");
  reopen_and_select(3);
  ASSERT_EQ(shown(), (Paths{"a.txt", "b.txt", "c.txt", "e.txt"}));
  EXPECT_EQ(finder()->selected, 0u);
}

// A repository may name its own excludes file; the finder took only the
// user-wide one, so what that file hides was offered anyway.
TEST_F(FinderTest, ARepositorysOwnExcludesFileHidesItsFiles) {
  const fs::path repo = home() / "repo";
  fs::create_directories(repo);
  ASSERT_EQ(std::system(("git init -q '" + repo.string() + "'").c_str()), 0);
  write_text(home() / "repo-ignore", "*.secret\n");
  ASSERT_EQ(std::system(("git -C '" + repo.string() + "' config core.excludesFile '" +
                         (home() / "repo-ignore").string() + "'")
                            .c_str()),
            0);
  touch(repo / "a.txt");
  touch(repo / "b.secret");
  config::Config config;
  config.tree.open_on_startup = false;
  open_finder_window(config);
  emit(focused(), ev::CwdChanged{repo.string()});
  ASSERT_EQ(root().file_tree().root(), repo.string());
  keys("ctrl-shift-o");
  EXPECT_TRUE(t_.run_until([&] { return shown() == Paths{"a.txt"}; })) << shown().size();
}

// A file past the tree's 5,000 entries per folder cannot get a row: the
// reveal waits, and the finder closed without a word, as if nothing
// happened. One inside the cap is revealed without a note.
TEST_F(FinderTest, RevealingAFilePastTheTreesCapSaysSo) {
  for (int i = 0; i <= 5000; ++i) {
    const std::string n = std::to_string(i);
    touch(home() / "many" / ("e" + std::string(5 - n.size(), '0') + n));
  }
  config::Config config;
  config.tree.open_on_startup = false;
  open_finder_window(config);
  emit(focused(), ev::CwdChanged{(home() / "many").string()});
  ASSERT_TRUE(t_.run_until([&] { return root().file_tree().rows().size() == 5001; }));
  for (const auto& [query, past] : {std::pair{"e05000", true}, std::pair{"e00007", false}}) {
    SCOPED_TRACE(query);
    const std::size_t toasts = root().toasts().size();
    keys("ctrl-shift-o");
    t_.run_until_idle();
    t_.simulate_input(window_.id(), query);
    ASSERT_EQ(shown().front(), query);
    keys("alt-enter");
    EXPECT_EQ(finder(), nullptr);
    ASSERT_EQ(root().toasts().size(), toasts + (past ? 1 : 0));
    if (past) {
      EXPECT_EQ(root().toasts().back().text,
                "e05000 is not among the first 5000 entries of its folder that the tree lists");
    }
    with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.focus_terminal(w, cx); });
  }
}

// The common case: the file's folder, or one above it, is not listed yet
// when the reveal starts. Its listing came later, the target or the folder
// on its way was not in it, and the reveal waited on without a word.
TEST_F(FinderTest, RevealingPastTheCapOfAFolderListedLaterSaysSo) {
  for (int i = 0; i <= 5000; ++i) {
    std::string n = std::to_string(i);
    n = std::string(5 - n.size(), '0') + n;
    touch(home() / "flat" / ("e" + n));
    fs::create_directories(home() / "nested" / ("d" + n));
  }
  touch(home() / "nested/d05000/deep.txt");
  config::Config config;
  config.tree.open_on_startup = false;
  open_finder_window(config);
  emit(focused(), ev::CwdChanged{home().string()});
  ASSERT_TRUE(t_.run_until([&] { return root().file_tree().entries().contains((home() / "flat").string()); }));
  // The file itself past the cap, then a folder on the way to it.
  for (const auto& [query, shown_first, named] : {std::tuple{"e05000", "flat/e05000", "e05000"},
                                                  std::tuple{"deep.txt", "nested/d05000/deep.txt", "d05000"}}) {
    SCOPED_TRACE(query);
    const std::string folder = (home() / fs::path(shown_first).begin()->string()).string();
    ASSERT_FALSE(root().file_tree().entries().at(folder).children);
    const std::size_t toasts = root().toasts().size();
    keys("ctrl-shift-o");
    t_.run_until_idle();
    t_.simulate_input(window_.id(), query);
    ASSERT_EQ(shown().front(), shown_first);
    keys("alt-enter");
    ASSERT_TRUE(t_.run_until([&] { return root().toasts().size() == toasts + 1; }));
    EXPECT_EQ(root().toasts().back().text,
              std::string(named) + " is not among the first 5000 entries of its folder that the tree lists");
    EXPECT_FALSE(root().file_tree().pending_reveal());
    with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.focus_terminal(w, cx); });
  }
}

TEST_F(FinderTest, EnterOpensCtrlEnterTypesThePathAltEnterReveals) {
  touch(home() / "docs/it's here.txt");
  touch(home() / "other.txt");
  config::Config config;
  config.tree.open_on_startup = false;
  config.shell.integration = false;
  // The shell stays in the foreground, as at a prompt, where paths are typed.
  open_finder_window(config, std::vector<std::string>{"/bin/sh", "-c", "stty raw -echo; cat > typed.out; exit"});
  const PaneId pane_id = focused();

  keys("ctrl-shift-o");
  t_.run_until_idle();
  t_.simulate_input(window_.id(), "here");
  EXPECT_EQ(shown(), Paths{"docs/it's here.txt"});
  keys("ctrl-enter");
  EXPECT_EQ(finder(), nullptr);
  EXPECT_TRUE(window().is_focused(pane(pane_id).focus.id()));
  EXPECT_TRUE(t_.run_until([&] { return read_text(home() / "typed.out") == "'docs/it'\\''s here.txt' "; }))
      << read_text(home() / "typed.out");

  keys("ctrl-shift-o");
  t_.simulate_input(window_.id(), "here");
  EXPECT_FALSE(root().drawer_open());
  keys("alt-enter");
  EXPECT_EQ(finder(), nullptr);
  EXPECT_TRUE(root().drawer_open());
  EXPECT_TRUE(window().is_focused(root().tree_focus().id()));

  // Ctrl+Shift+O in the tree is the tree's own: back to the pane first.
  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.focus_terminal(w, cx); });
  keys("ctrl-shift-o");
  t_.simulate_input(window_.id(), "other");
  keys("enter");
  EXPECT_EQ(finder(), nullptr);
  EXPECT_EQ(root().recent_files().front(), (home() / "other.txt").string());

  // A press on a row with Control held types the path too.
  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.focus_terminal(w, cx); });
  keys("ctrl-shift-o");
  t_.simulate_input(window_.id(), "here");
  t_.draw(window_.id());
  ui::Modifiers control;
  control.control = true;
  t_.click_on(window_.id(), "finder-item#0", control);
  EXPECT_EQ(finder(), nullptr);
  EXPECT_TRUE(t_.run_until([&] {
    return read_text(home() / "typed.out") == "'docs/it'\\''s here.txt' 'docs/it'\\''s here.txt' ";
  })) << read_text(home() / "typed.out");

  // With nothing matching, Enter leaves the finder open.
  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.focus_terminal(w, cx); });
  keys("ctrl-shift-o");
  t_.simulate_input(window_.id(), "zzzz");
  keys("enter");
  EXPECT_NE(finder(), nullptr);
}

}  // namespace
}  // namespace zelta::app::test

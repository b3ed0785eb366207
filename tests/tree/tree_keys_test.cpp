#include "tree/mod/tree_keys.hpp"

#include <gtest/gtest.h>

#include "ops_fixture.hpp"

namespace zelta::tree::test {
namespace {

using zelta::test::RefusingTrash;
using zelta::test::trashed_file;
using zelta::test::trash_info;

class TreeKeysTest : public TreeOpsTest {
 protected:
  void filter_mode() {
    with_tree([&](FileTree& t, FileTree::Cx&) { t.set_input_mode(TreeInputMode{TreeInputKind::Filter, {}}); });
  }
  // Selects the row and answers "delete …? (y/n)" with the key.
  std::string delete_with(const std::string& path, std::string_view answer) {
    select(path);
    with_tree([&](FileTree& t, FileTree::Cx& cx) { request_delete(t, cx); });
    EXPECT_EQ(mode(), TreeInputKind::ConfirmDelete);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(key(answer));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(mode(), TreeInputKind::Normal);
    return err;
  }
};

// Escape left the tree's context menu open; only a click closed it.
TEST_F(TreeKeysTest, EscapeClosesTheContextMenuAndNothingElse) {
  write_file(dir() / "a.txt");
  open_tree();
  with_tree([](FileTree& t, FileTree::Cx& cx) { t.set_context_menu(TreeMenu{0, {10, 10}, {}}, cx); });
  EXPECT_TRUE(key("escape"));
  with_tree([](FileTree& t, FileTree::Cx&) { EXPECT_FALSE(t.context_menu()); });
  EXPECT_EQ(mode(), TreeInputKind::Normal);
  EXPECT_FALSE(key("escape"));
}

TEST_F(TreeKeysTest, WithoutAModeEveryKeyPasses) {
  write_file(dir() / "a.txt");
  open_tree();
  for (const char* k : {"a", "y", "escape", "enter", "backspace"}) {
    EXPECT_FALSE(key(k)) << k;
    EXPECT_EQ(mode(), TreeInputKind::Normal);
  }
  EXPECT_TRUE(lexists(dir() / "a.txt"));
}

TEST_F(TreeKeysTest, FilterKeysEditTheFilterUntilEnterOrBackspaceOnEmpty) {
  write_file(dir() / "alpha.txt");
  write_file(dir() / "beta.txt");
  write_file(dir() / "gamma.txt");
  open_tree();
  filter_mode();
  EXPECT_TRUE(key("m"));
  EXPECT_TRUE(key("m"));
  EXPECT_EQ(tree().filter().text, "mm");
  EXPECT_EQ(row_paths(), (std::vector<std::string>{at("gamma.txt")}));
  EXPECT_EQ(mode(), TreeInputKind::Filter);
  // Two backspaces empty it and keep the mode; the third leaves it.
  EXPECT_TRUE(key("backspace"));
  EXPECT_TRUE(key("backspace"));
  EXPECT_EQ(tree().filter().text, "");
  EXPECT_EQ(row_paths().size(), 3u);
  EXPECT_EQ(mode(), TreeInputKind::Filter);
  EXPECT_TRUE(key("backspace"));
  EXPECT_EQ(mode(), TreeInputKind::Normal);

  // Enter leaves with the filter applied; the filter mode goes on from it.
  filter_mode();
  EXPECT_TRUE(key("e"));
  EXPECT_TRUE(key("enter"));
  EXPECT_EQ(mode(), TreeInputKind::Normal);
  EXPECT_EQ(row_paths(), (std::vector<std::string>{at("beta.txt")}));
  filter_mode();
  EXPECT_TRUE(key("t"));
  EXPECT_EQ(tree().filter().text, "et");
  // A key the field cannot use is swallowed.
  EXPECT_TRUE(key("f5"));
  EXPECT_EQ(tree().filter().text, "et");
  EXPECT_EQ(mode(), TreeInputKind::Filter);
}

TEST_F(TreeKeysTest, EscapeEndsEachModeItsOwnWay) {
  write_file(dir() / "alpha.txt");
  write_file(dir() / "beta.txt");
  open_tree();
  // Over a delete: cancelled, nothing deleted.
  EXPECT_EQ(delete_with(at("alpha.txt"), "escape"), "");
  EXPECT_TRUE(lexists(dir() / "alpha.txt"));
  // Over a filter: cleared, every row back.
  filter_mode();
  key("b");
  ASSERT_EQ(row_paths().size(), 1u);
  EXPECT_TRUE(key("escape"));
  EXPECT_EQ(mode(), TreeInputKind::Normal);
  EXPECT_EQ(tree().filter().text, "");
  EXPECT_EQ(row_paths().size(), 2u);
  // With no mode it passes on.
  EXPECT_FALSE(key("escape"));
}

TEST_F(TreeKeysTest, OnlyYConfirmsADelete) {
  for (const char* name : {"keys-y.txt", "keys-shift-y.txt", "keys-n.txt", "keys-enter.txt"})
    write_file(dir() / name, name);
  open_tree();
  EXPECT_EQ(delete_with(at("keys-n.txt"), "n"), "");
  EXPECT_EQ(delete_with(at("keys-enter.txt"), "enter"), "");
  EXPECT_TRUE(lexists(dir() / "keys-n.txt"));
  EXPECT_TRUE(lexists(dir() / "keys-enter.txt"));

  EXPECT_EQ(delete_with(at("keys-y.txt"), "y"), "");
  EXPECT_EQ(delete_with(at("keys-shift-y.txt"), "shift-y"), "");
  for (const char* name : {"keys-y.txt", "keys-shift-y.txt"}) {
    EXPECT_FALSE(lexists(dir() / name)) << name;
    EXPECT_EQ(read_all(trashed_file(name)), name);
    EXPECT_TRUE(fs::exists(trash_info(name))) << name;
    EXPECT_FALSE(tree().entries().contains(at(name))) << name;
  }
  EXPECT_EQ(row_paths(), (std::vector<std::string>{at("keys-enter.txt"), at("keys-n.txt")}));
}

// After D Y the selection went to the first row, a folder,
// so the next D Y (to delete the next file, as in any list) asked about
// that folder and trashed it. Deletes in a row take neighbouring entries.
TEST_F(TreeKeysTest, DeletesInARowTakeTheNextEntriesNotTheFirstRow) {
  fs::create_directories(dir() / "m1");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(dir() / name);
  open_tree();
  select(at("b.txt"));
  const auto delete_selected = [&] {
    with_tree([&](FileTree& t, FileTree::Cx& cx) { request_delete(t, cx); });
    const std::string asked = tree().input_mode().path;
    EXPECT_TRUE(key("y"));
    EXPECT_TRUE(wait([&] { return !tree().entries().contains(asked) && tree().loading().empty(); }));
    return asked;
  };
  EXPECT_EQ(delete_selected(), at("b.txt"));
  EXPECT_EQ(selected_path(), at("c.txt"));
  EXPECT_EQ(delete_selected(), at("c.txt"));
  EXPECT_EQ(selected_path(), at("a.txt"));  // the last row: the one above
  EXPECT_TRUE(fs::is_directory(dir() / "m1"));
}

TEST_F(TreeKeysTest, WhenTheTrashRefusesADirectoryIsRemovedForGood) {
  write_file(dir() / "refused-dir/sub/f");
  write_file(dir() / "refused-file", "x");
  open_tree();
  RefusingTrash refusing;
  EXPECT_EQ(delete_with(at("refused-dir"), "y"), "");
  EXPECT_EQ(delete_with(at("refused-file"), "y"), "");
  EXPECT_FALSE(lexists(dir() / "refused-dir"));
  EXPECT_FALSE(lexists(dir() / "refused-file"));
  EXPECT_TRUE(row_paths().empty());
}

TEST_F(TreeKeysTest, WhenTheTrashRefusesALinkToADirectoryOnlyTheLinkGoes) {
  // Issue 33: the fallback asked "is a directory" through the link and then
  // emptied the directory it pointed at, outside the tree.
  zelta::test::TempDir outside("zelta-outside");
  write_file(outside.path() / "keep/me.txt", "kept");
  fs::create_directories(dir() / "root");
  fs::create_directory_symlink(outside.path(), dir() / "root/link");
  open_tree(at("root"));
  RefusingTrash refusing;
  EXPECT_EQ(delete_with(at("root/link"), "y"), "");
  EXPECT_FALSE(lexists(dir() / "root/link"));
  EXPECT_EQ(read_all(outside.path() / "keep/me.txt"), "kept");
}

TEST_F(TreeKeysTest, ADeleteThatFailsSaysSoAndTheListingDecides) {
  write_file(dir() / "vanishing");
  open_tree();
  select(at("vanishing"));
  fs::remove(dir() / "vanishing");  // gone behind the tree's back
  EXPECT_EQ(delete_with(at("vanishing"), "y"),
            "zelta: delete " + at("vanishing") + ": No such file or directory (os error 2)\n");
  EXPECT_TRUE(row_paths().empty());
}

}  // namespace
}  // namespace zelta::tree::test

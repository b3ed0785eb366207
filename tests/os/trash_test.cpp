#include "os/trash.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/poll.hpp"
#include "support/scoped.hpp"
#include "support/trash_home.hpp"

namespace {

namespace fs = std::filesystem;
using zelta::test::RefusingTrash;
using zelta::test::TempDir;
using zelta::test::trash_data_home;
using zelta::test::trash_info;
using zelta::test::trashed_file;

TEST(Trash, MovesAFileIntoTheDataHomesTrashWithItsInfo) {
  trash_data_home();
  TempDir dir;
  const fs::path file = dir.path() / "trash-me one.txt";
  std::ofstream(file) << "content";
  ASSERT_TRUE(os::move_to_trash(file.string()));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(zelta::test::slurp(trashed_file("trash-me one.txt")), "content");
  const std::string info = zelta::test::slurp(trash_info("trash-me one.txt"));
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
  EXPECT_NE(info.find("Path="), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
}

TEST(Trash, ALinkToADirectoryGoesAsTheLink) {
  trash_data_home();
  TempDir dir;
  fs::create_directories(dir.path() / "target");
  std::ofstream(dir.path() / "target/kept") << "kept";
  fs::create_directory_symlink(dir.path() / "target", dir.path() / "trash-link");
  ASSERT_TRUE(os::move_to_trash((dir.path() / "trash-link").string()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "trash-link")));
  EXPECT_TRUE(fs::is_symlink(trashed_file("trash-link")));
  EXPECT_EQ(zelta::test::slurp(dir.path() / "target/kept"), "kept");
}

TEST(Trash, AnUnusableTrashRefusesAndLeavesThePath) {
  trash_data_home();
  TempDir dir;
  const fs::path file = dir.path() / "refused.txt";
  std::ofstream(file) << "stays";
  RefusingTrash refusing;
  auto r = os::move_to_trash(file.string());
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(zelta::test::slurp(file), "stays");
}

TEST(Trash, AMissingPathFails) {
  trash_data_home();
  TempDir dir;
  EXPECT_FALSE(os::move_to_trash((dir.path() / "missing").string()));
}

}  // namespace

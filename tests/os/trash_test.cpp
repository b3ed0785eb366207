/*
 * Trashes real files and checks where they land: the entry under files/, its record under info/.
 * The Trash tests call os::move_to_trash, which finds the trash from the path alone; the TopTrash
 * tests also hand os::move_to_top_trash the top folder, so that a temporary directory can stand
 * for the root of another disk. Where a file exists and the move is refused, the tests check that
 * it still has its content.
 */
#include "os/trash.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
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
  // symlink_status looks at the link itself; fs::exists on the bare path would follow it to the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "trash-link")));
  EXPECT_TRUE(fs::is_symlink(trashed_file("trash-link")));
  // The move must not reach through the link: the directory it names keeps its file.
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

// The trash at the top of another disk, chosen and checked as the trash's
// rules say. Each case lays out a top folder, then trashes top/sub/NAME.
TEST(TopTrash, ChoosesTheSharedOrTheUsersOwnFolderAndRefusesUnsafeOnes) {
  const std::string uid = std::to_string(::getuid());
  const std::string own = ".Trash-" + uid;
  const std::string shared = ".Trash/" + uid;
  struct Case {
    const char* name;
    std::function<void(const fs::path& top)> lay_out;
    std::string trash;  // where the entry should go, relative to the top; empty: refused
  };
  const Case cases[] = {
      {"NothingThereMakesTheUsersFolder", [](const fs::path&) {}, own},
      {"AStickySharedFolderIsUsed",
       [](const fs::path& top) {
         // The umask cuts the mode create_directory gives, so the full mode is set in a second
         // step. The sticky bit is all that separates this case from the next.
         fs::create_directory(top / ".Trash");
         fs::permissions(top / ".Trash", fs::perms::all | fs::perms::sticky_bit);
       },
       shared},
      {"ASharedFolderWithoutTheStickyBitIsPassedOver",
       [](const fs::path& top) {
         fs::create_directory(top / ".Trash");
         fs::permissions(top / ".Trash", fs::perms::all);
       },
       own},
      {"ALinkToAStickyFolderIsPassedOver",
       [](const fs::path& top) {
         fs::create_directory(top / "elsewhere");
         fs::permissions(top / "elsewhere", fs::perms::all | fs::perms::sticky_bit);
         fs::create_directory_symlink(top / "elsewhere", top / ".Trash");
       },
       own},
      {"TheUsersFolderAsALinkIsRefused",
       [own](const fs::path& top) {
         // A linked .Trash only sends the choice on to the user's own folder; after that one there
         // is no further choice, so a bad one fails the move.
         fs::create_directory(top / "elsewhere");
         fs::create_directory_symlink(top / "elsewhere", top / own);
       },
       ""},
      {"TheUsersFolderAsAFileIsRefused", [own](const fs::path& top) { std::ofstream(top / own) << "x"; }, ""},
      {"ALinkInPlaceOfFilesIsRefused",
       [own](const fs::path& top) {
         fs::create_directories(top / own);
         fs::create_directory(top / "elsewhere");
         fs::create_directory_symlink(top / "elsewhere", top / own / "files");
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir top;
    fs::create_directory(top.path() / "sub");
    // A space, an escape byte, a bracket and a percent sign: under files/ the name must stay byte
    // for byte, while the info record escapes it.
    const std::string name = "a b\x1b[1m%.txt";
    std::ofstream(top.path() / "sub" / name) << "content";
    c.lay_out(top.path());
    auto r = os::move_to_top_trash((top.path() / "sub" / name).string(), top.path().string());
    // Nothing is made or moved through a link.
    if (fs::exists(top.path() / "elsewhere")) {
      EXPECT_TRUE(fs::is_empty(top.path() / "elsewhere"));
    }
    if (c.trash.empty()) {
      EXPECT_FALSE(r);
      EXPECT_EQ(zelta::test::slurp(top.path() / "sub" / name), "content");
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(fs::exists(top.path() / "sub" / name));
    const fs::path trash = top.path() / c.trash;
    EXPECT_EQ(zelta::test::slurp(trash / "files" / name), "content");
    // Mode 0700, also below a shared .Trash that everyone may write to. The mask leaves the sticky
    // and set-id bits out of the comparison.
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);
    // For this name the space becomes %20, the escape byte %1B, the bracket %5B and the percent
    // sign %25; the slash after sub stays, as it separates folders.
    const std::string info = zelta::test::slurp(trash / "info" / (name + ".trashinfo"));
    // Relative to the top, every byte but the unreserved ones escaped.
    EXPECT_NE(info.find("[Trash Info]\nPath=sub/a%20b%1B%5B1m%25.txt\nDeletionDate="), std::string::npos) << info;
  }
}

TEST(TopTrash, ANameInTheTrashAlreadyIsKeptAndTheNewEntryNumbered) {
  TempDir top;
  std::ofstream(top.path() / "same.txt") << "first";
  ASSERT_TRUE(os::move_to_top_trash((top.path() / "same.txt").string(), top.path().string()));
  // The first move freed the path, so the second file can take it again and the two names meet
  // only inside the trash.
  std::ofstream(top.path() / "same.txt") << "second";
  ASSERT_TRUE(os::move_to_top_trash((top.path() / "same.txt").string(), top.path().string()));
  const fs::path trash = top.path() / (".Trash-" + std::to_string(::getuid()));
  EXPECT_EQ(zelta::test::slurp(trash / "files/same.txt"), "first");
  // Numbering starts at 2 and follows the whole name, extension included. The info file carries
  // the same number before .trashinfo, which keeps the pair matched.
  EXPECT_EQ(zelta::test::slurp(trash / "files/same.txt.2"), "second");
  EXPECT_TRUE(fs::exists(trash / "info/same.txt.2.trashinfo"));
}

TEST(TopTrash, ATrashFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
  TempDir top;
  const fs::path own = top.path() / (".Trash-" + std::to_string(::getuid()));
  fs::create_directory(own);
  // The owner becomes some uid other than the caller's; a group of -1 leaves the group alone. Root
  // could still write here, so the refusal has to come from looking at the owner, not from a
  // failed write.
  ASSERT_EQ(::chown(own.c_str(), ::getuid() + 1, static_cast<gid_t>(-1)), 0);
  std::ofstream(top.path() / "kept.txt") << "kept";
  EXPECT_FALSE(os::move_to_top_trash((top.path() / "kept.txt").string(), top.path().string()));
  EXPECT_EQ(zelta::test::slurp(top.path() / "kept.txt"), "kept");
  // Neither files/ nor info/ may be left behind in a folder that belongs to someone else.
  EXPECT_TRUE(fs::is_empty(own));
}

// The desktop library refuses to trash on any memory disk, so a delete
// under a tmpfs was for good.
TEST(Trash, AFileOnAMemoryDiskGoesToTheTrashAtItsTop) {
  trash_data_home();
  TempDir mount_point;
  // Mounting needs privileges; without them the test is skipped, not failed.
  if (::mount("zelta-test", mount_point.path().c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  // Declared after mount_point and so destroyed before it: the tmpfs is detached first, then the
  // directory beneath can go. MNT_DETACH works even while the mount is in use.
  struct Unmount {
    const fs::path& at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount_point.path()};
  fs::create_directories(mount_point.path() / "dir/inner");
  std::ofstream(mount_point.path() / "dir/inner/k.txt") << "keep";
  // The tree goes as one entry with one info record, whose Path is relative to the mount point:
  // dir, not the absolute path.
  ASSERT_TRUE(os::move_to_trash((mount_point.path() / "dir").string()));
  const fs::path trash = mount_point.path() / (".Trash-" + std::to_string(::getuid()));
  EXPECT_FALSE(fs::exists(mount_point.path() / "dir"));
  EXPECT_EQ(zelta::test::slurp(trash / "files/dir/inner/k.txt"), "keep");
  EXPECT_NE(zelta::test::slurp(trash / "info/dir.trashinfo").find("\nPath=dir\n"), std::string::npos);
}

}  // namespace

/*
 * Runs directory creation, renaming without replacement, tree removal and error text against the
 * real file system. Apart from the error text test, each test builds a small layout in its own
 * TempDir, calls an os function on it, then checks both the returned result and what is left on
 * disk. Refusals are compared by errno, and whatever stood in the way must be left as it was.
 * Symbolic links recur because a call that follows one can touch files outside the path it was
 * given.
 */
#include "os/fs_ops.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "support/poll.hpp"
#include "support/scoped.hpp"

namespace {

namespace fs = std::filesystem;
using zelta::test::TempDir;

// The temporary stream closes at the end of the statement, so the text has reached the file before
// the next call looks at it. An existing file is truncated.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
// symlink_status does not follow a final link, so a dangling link still counts as present.
// fs::exists on the path itself would call it missing, and a check that a link is gone could pass
// while it is still there.
bool lexists(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

using zelta::test::ScopedUmask;

TEST(FsOpsErrorText, StrerrorThenTheNumber) {
  // The numbers are Linux's errno values, and the operation name ("open") does not appear in the
  // text.
  EXPECT_EQ(os::error_text(os::SysError{"open", ENOENT}), "No such file or directory (os error 2)");
  EXPECT_EQ(os::error_text(os::SysError{"rename", EEXIST}), "File exists (os error 17)");
}

TEST(FsOpsCreateDirs, CreatesMissingAncestorsUnderTheUmaskAndAcceptsExistingDirectories) {
  TempDir dir;
  // Fixes the expected mode whatever umask the tests run under: 0777 without the bits of 027
  // leaves 0750.
  ScopedUmask mask(027);
  const fs::path deep = dir.path() / "a/b/c";
  ASSERT_TRUE(os::create_dirs(deep.string()));
  // The ancestors are checked as well as the last directory, since a different mode on "a" alone
  // would go unnoticed otherwise.
  for (const fs::path& p : {dir.path() / "a", dir.path() / "a/b", deep}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u) << p;
  }
  // Again, with a trailing slash, and through a link to a directory.
  EXPECT_TRUE(os::create_dirs(deep.string()));
  EXPECT_TRUE(os::create_dirs(deep.string() + "/"));
  fs::create_directory_symlink(dir.path() / "a", dir.path() / "link");
  // "link" leads to "a", so the new directory has to show up as a/b/d.
  EXPECT_TRUE(os::create_dirs((dir.path() / "link/b/d").string()));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/d"));
}

TEST(FsOpsCreateDirs, SomethingElseInTheWayFails) {
  TempDir dir;
  write(dir.path() / "file", "kept");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  // The errno tells where the obstacle is: EEXIST when the last component itself is taken by
  // something other than a directory, ENOTDIR when a file stands where an ancestor should be. The
  // dangling link counts as taken, although nothing exists at its target.
  struct Case {
    const char* path;
    int code;
  } cases[] = {{"file", EEXIST}, {"dangling", EEXIST}, {"file/sub", ENOTDIR}, {"file/sub/deeper", ENOTDIR}};
  for (const Case& c : cases) {
    auto r = os::create_dirs((dir.path() / c.path).string());
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().code, c.code) << c.path;
  }
  EXPECT_EQ(zelta::test::slurp(dir.path() / "file"), "kept");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));
}

TEST(FsOpsRenameNoReplace, RenamesOntoAFreeNameOnly) {
  TempDir dir;
  const fs::path a = dir.path() / "a", b = dir.path() / "b";
  write(a, "A");
  ASSERT_TRUE(os::rename_no_replace(a.string(), b.string()));
  EXPECT_FALSE(lexists(a));
  EXPECT_EQ(zelta::test::slurp(b), "A");

  // A file, a directory and a dangling link at the destination all stay.
  write(a, "A2");
  // "a" was written anew above because the first rename moved it away; the three refused renames
  // below all use it as their source.
  fs::create_directory(dir.path() / "d");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  for (const char* taken : {"b", "d", "dangling"}) {
    auto r = os::rename_no_replace(a.string(), (dir.path() / taken).string());
    ASSERT_FALSE(r) << taken;
    EXPECT_EQ(r.error().code, EEXIST) << taken;
    // A refused rename must leave the source in place too, or the next round would have nothing to
    // move.
    EXPECT_EQ(zelta::test::slurp(a), "A2");
  }
  EXPECT_EQ(zelta::test::slurp(b), "A");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));
  // Had the rename gone through the dangling link, the file would have appeared at the link's
  // target.
  EXPECT_FALSE(lexists(dir.path() / "nowhere"));
}

TEST(FsOpsRenameNoReplace, ALinkIsRenamedItself) {
  TempDir dir;
  fs::create_directory(dir.path() / "target");
  write(dir.path() / "target/f", "x");
  fs::create_directory_symlink(dir.path() / "target", dir.path() / "link");
  ASSERT_TRUE(os::rename_no_replace((dir.path() / "link").string(), (dir.path() / "moved").string()));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "moved"));
  // Read by its original path: the directory behind the link has not moved.
  EXPECT_EQ(zelta::test::slurp(dir.path() / "target/f"), "x");
}

TEST(FsOpsRemoveTree, RemovesEverythingBelowWithoutFollowingLinks) {
  TempDir dir;
  const fs::path outside = dir.path() / "outside", tree = dir.path() / "tree";
  fs::create_directories(outside / "sub");
  write(outside / "keep.txt", "keep");
  write(outside / "sub/keep2", "keep");
  fs::create_directories(tree / "a/b/c");
  write(tree / "f", "");
  write(tree / "a/b/c/g", "");
  // Everything linked or special in the tree must be unlinked as a plain entry. Descending through
  // to_outside_dir would delete keep.txt and sub/keep2, and opening the fifo to read would block,
  // since nothing writes to it.
  fs::create_directory_symlink(outside, tree / "a/to_outside_dir");
  fs::create_symlink(outside / "keep.txt", tree / "a/b/to_outside_file");
  fs::create_symlink(dir.path() / "nowhere", tree / "dangling");
  ::mkfifo((tree / "a/fifo").c_str(), 0600);

  ASSERT_TRUE(os::remove_tree(tree.string()));
  EXPECT_FALSE(lexists(tree));
  EXPECT_EQ(zelta::test::slurp(outside / "keep.txt"), "keep");
  EXPECT_EQ(zelta::test::slurp(outside / "sub/keep2"), "keep");
}

TEST(FsOpsRemoveTree, ALinkToADirectoryIsRemovedItselfAndItsTargetKept) {
  TempDir dir;
  fs::create_directories(dir.path() / "outside");
  write(dir.path() / "outside/keep", "keep");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "link");
  ASSERT_TRUE(os::remove_tree((dir.path() / "link").string()));
  EXPECT_FALSE(lexists(dir.path() / "link"));
  EXPECT_EQ(zelta::test::slurp(dir.path() / "outside/keep"), "keep");

  // The root may also be a plain file, with no directory to walk.
  write(dir.path() / "plain", "");
  EXPECT_TRUE(os::remove_tree((dir.path() / "plain").string()));
  EXPECT_FALSE(lexists(dir.path() / "plain"));
}

TEST(FsOpsRemoveTree, AMissingPathFailsWithItsError) {
  TempDir dir;
  // A path that is already gone is an error here, whereas create_dirs accepts a directory that
  // already exists.
  auto r = os::remove_tree((dir.path() / "missing").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ENOENT);
}

}  // namespace

/*
 * Checks write_file_atomically and create_file_exclusive against a real file system: contents,
 * modes, links, error codes and the names left in a folder. The fixture gives each test a
 * directory of its own under the system's temporary path, reached through dir_. Failures are
 * provoked for real, by a file-size limit, missing permissions or a child process ended by a
 * signal, and several tests then list the directory, where a leftover temporary file would show up
 * as an extra name.
 */
#include "os/atomic_file.hpp"
#include "support/poll.hpp"
#include "support/scoped.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

void write_plain(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  // A function that returns a value cannot use ASSERT_EQ; after a failed stat the zeroed struct
  // makes the result 0.
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Drops the file-type bits of st_mode, so a regular file with permissions 0600 gives exactly
  // 0600.
  return st.st_mode & 07777;
}

mode_t current_umask() {
  // umask can only be read by setting it, so the old mask is put back at once.
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator promises no order; sorting makes the result comparable with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// A full disk, simulated with a file-size limit of 4 KiB.
template <class F>
auto with_small_file_size_limit(F f) {
  // Must stay a named object: an unnamed temporary would be destroyed before f runs.
  const zelta::test::ScopedFileSizeLimit limit(4096);
  return f();
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the string must be writable and dir_ is
    // taken from it only after the call.
    std::string tmpl = (fs::temp_directory_path() / "zelta-atomic-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesContentAndKeepsMode) {
  auto file = dir_ / "config.toml";
  write_plain(file, "old contents that are longer than the new ones\n");
  // 0600 differs from the 0644 a new file starts from, so a kept mode can be told from a default
  // one.
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ASSERT_TRUE(os::write_file_atomically(file, "new\n"));
  EXPECT_EQ(zelta::test::slurp(file), "new\n");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"config.toml"});
}

TEST_F(AtomicFileTest, NewFileGetsDefaultModeLessUmask) {
  auto file = dir_ / "fresh.toml";
  ASSERT_TRUE(os::write_file_atomically(file, "x = 1\n"));
  EXPECT_EQ(zelta::test::slurp(file), "x = 1\n");
  // With a umask of 027, for example, the expected mode is 0640.
  EXPECT_EQ(mode_of(file), 0644u & ~current_umask());
}

TEST_F(AtomicFileTest, SymlinksStayLinksAndTheirTargetIsReplaced) {
  // dotfiles/zelta.toml is the real file; home/.config/zelta/config.toml
  // links to a link to it, the last one relative.
  fs::create_directories(dir_ / "dotfiles");
  fs::create_directories(dir_ / "home");
  auto real = dir_ / "dotfiles" / "zelta.toml";
  write_plain(real, "old\n");
  // A relative target is resolved from the link's own folder, home, and not from the current
  // directory.
  fs::create_symlink("../dotfiles/zelta.toml", dir_ / "home" / "middle.toml");
  auto link = dir_ / "home" / "config.toml";
  fs::create_symlink(dir_ / "home" / "middle.toml", link);

  ASSERT_TRUE(os::write_file_atomically(link, "new\n"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(dir_ / "home" / "middle.toml"));
  EXPECT_EQ(fs::read_symlink(dir_ / "home" / "middle.toml"), "../dotfiles/zelta.toml");
  EXPECT_EQ(zelta::test::slurp(real), "new\n");
  // Lists the real file's folder, where a temporary file made next to the target would be left.
  EXPECT_EQ(names_in(dir_ / "dotfiles"), std::vector<std::string>{"zelta.toml"});
}

TEST_F(AtomicFileTest, DanglingSymlinkGetsItsTargetCreated) {
  auto link = dir_ / "config.toml";
  fs::create_symlink("real.toml", link);
  ASSERT_TRUE(os::write_file_atomically(link, "a\n"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(zelta::test::slurp(dir_ / "real.toml"), "a\n");
}

TEST_F(AtomicFileTest, SymlinkLoopIsAnError) {
  // Creating a link does not need its target to exist, so the two can point at each other and
  // resolving either never ends.
  fs::create_symlink("b", dir_ / "a");
  fs::create_symlink("a", dir_ / "b");
  auto r = os::write_file_atomically(dir_ / "a", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ELOOP);
}

TEST_F(AtomicFileTest, FailedWriteLeavesOriginalAndNoTemporaryFile) {
  auto file = dir_ / "config.toml";
  write_plain(file, "precious\n");
  auto r = with_small_file_size_limit(
      [&] { return os::write_file_atomically(file, std::string(64 * 1024, 'x')); });

  ASSERT_FALSE(r);
  // Going past the limit also raises SIGXFSZ, which by default kills the process; the error can be
  // returned only while that default is not in effect.
  EXPECT_EQ(r.error().code, EFBIG);
  EXPECT_FALSE(r.error().message().empty());
  EXPECT_EQ(zelta::test::slurp(file), "precious\n");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"config.toml"});
}

// The rename needs only the folder's write permission, so a file made
// read-only by its owner used to be replaced without a word.
TEST_F(AtomicFileTest, AWriteProtectedFileIsRefusedWhenAskedAndReplacedOtherwise) {
  const fs::path file = dir_ / "config.toml";
  write_plain(file, "protected\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Root passes write-permission checks whatever the mode says, so the refusal below can be seen
  // only without root's rights.
  zelta::test::ScopedNotRoot not_root(dir_);
  ASSERT_TRUE(not_root.ok());

  auto refused = os::write_file_atomically(file, "new\n", {.mode = {}, .durable = true, .only_if_writable = true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, EACCES);
  EXPECT_EQ(zelta::test::slurp(file), "protected\n");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"config.toml"}) << "no temporary file left";

  // A missing file is still created, and a plain write still replaces.
  EXPECT_TRUE(os::write_file_atomically(dir_ / "new.toml", "x", {.mode = {}, .durable = true, .only_if_writable = true}));
  ASSERT_TRUE(os::write_file_atomically(file, "new\n"));
  EXPECT_EQ(zelta::test::slurp(file), "new\n");
  // The replacement takes over the read-only mode of the file it replaced.
  EXPECT_EQ(mode_of(file), 0444u);
}

TEST_F(AtomicFileTest, UnwritablePlacesAreErrors) {
  struct Case {
    const char* name;
    fs::path path;
    int code;
  };
  fs::create_directory(dir_ / "adir");
  write_plain(dir_ / "adir" / "inside", "kept");
  const Case cases[] = {
      {"MissingDirectory", dir_ / "gone" / "config.toml", ENOENT},
      {"TargetIsADirectory", dir_ / "adir", EISDIR},
      {"ParentIsAFile", dir_ / "adir" / "inside" / "config.toml", ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = os::write_file_atomically(c.path, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
  }
  // None of the three failures may leave anything behind, neither the missing folder "gone" nor a
  // temporary file.
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"adir"}));
  EXPECT_EQ(names_in(dir_ / "adir"), std::vector<std::string>{"inside"});
  EXPECT_EQ(zelta::test::slurp(dir_ / "adir" / "inside"), "kept");
}

TEST_F(AtomicFileTest, ExclusiveCreateMakesParentsAndNeverTruncates) {
  auto file = dir_ / "a" / "b" / "config.toml";
  ASSERT_TRUE(os::create_file_exclusive(file, "first\n"));
  EXPECT_EQ(zelta::test::slurp(file), "first\n");
  EXPECT_EQ(mode_of(file), 0644u & ~current_umask());

  auto again = os::create_file_exclusive(file, "second\n");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, EEXIST);
  EXPECT_EQ(zelta::test::slurp(file), "first\n");

  // A link, even one pointing nowhere, is something that exists.
  auto link = dir_ / "link.toml";
  fs::create_symlink("nowhere.toml", link);
  auto linked = os::create_file_exclusive(link, "x");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().code, EEXIST);
  // The refused call must not have followed the link and created its target.
  EXPECT_FALSE(fs::exists(dir_ / "nowhere.toml"));
}

TEST_F(AtomicFileTest, ExclusiveCreateRemovesWhatItCouldNotFill) {
  auto file = dir_ / "config.toml";
  auto r = with_small_file_size_limit(
      [&] { return os::create_file_exclusive(file, std::string(64 * 1024, 'x')); });
  ASSERT_FALSE(r);
  EXPECT_TRUE(names_in(dir_).empty()) << "neither the file nor a temporary one";
}

// Issue 30's testers: killed during the first-run write, Zelta left an empty
// config.toml, read as the defaults from then on, and the commented file was
// never written again. A child killed by the file-size limit part-way
// through the bytes leaves no file under the name.
TEST_F(AtomicFileTest, ExclusiveCreateKilledHalfWayLeavesNoFile) {
  auto file = dir_ / "config.toml";
  // The limit and the signal setting are changed in a child, because the signal has to kill the
  // process that writes.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGXFSZ dumps core by default; a zero limit keeps the expected death from leaving a core
    // file.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // An ignored signal stays ignored across fork, and the write would then fail with EFBIG
    // instead of killing the child.
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit small{};
    ::getrlimit(RLIMIT_FSIZE, &small);
    // Lowers only the soft limit; the hard one keeps the value just read.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    (void)os::create_file_exclusive(file, std::string(64 * 1024, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that reached _exit was not interrupted, and the check below would then prove nothing.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the write was not cut short";
  // Only the final name is checked, since a killed child gets no chance to clean up.
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace

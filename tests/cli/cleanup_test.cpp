#include "cli/cleanup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace zelta::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

class CleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zelta-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    cache_ = root_ / "cache";
    fs::create_directories(cache_ / "cd");
    fs::create_directories(cache_ / "run");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A file (or, with link_to, a symbolic link) whose own modification time
  // is `age` before now_.
  fs::path make(const fs::path& path, Clock::duration age, const fs::path& link_to = {}) {
    if (link_to.empty()) {
      std::ofstream(path) << "cd /tmp\n";
    } else {
      fs::create_symlink(link_to, path);
    }
    set_age(path, age);
    return path;
  }

  void set_age(const fs::path& path, Clock::duration age) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(
        (now_ - age).time_since_epoch());
    const timespec times[2] = {
        {static_cast<time_t>(since.count() / 1'000'000'000),
         static_cast<long>(since.count() % 1'000'000'000)},
        {static_cast<time_t>(since.count() / 1'000'000'000),
         static_cast<long>(since.count() % 1'000'000'000)},
    };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  static bool present(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

  fs::path root_;
  fs::path cache_;
  // Whole microseconds, so the file system's time resolution keeps it exact.
  Clock::time_point now_ = std::chrono::floor<std::chrono::microseconds>(Clock::now());
};

TEST_F(CleanupTest, RemovesRequestsOlderThanAMinuteAndBothTargets) {
  struct Case {
    fs::path path;
    Clock::duration age;
    bool survives;
  };
  const Case cases[] = {
      {cache_ / "run" / "young", 59s, true},
      {cache_ / "run" / "old", 61s, false},
      {cache_ / "cd" / "old", 61s, false},
      {cache_ / "cd" / "fresh", 0s, true},
      // Strictly earlier than the cutoff, down to the nanosecond.
      {cache_ / "cd" / "at-cutoff", 60s, true},
      {cache_ / "run" / "just-past", 60s + 1us, false},
      // A future time (clock changes) is not stale.
      {cache_ / "run" / "future", -3600s, true},
      // Only the request folders are cleaned: other cache files stay.
      {cache_ / "workspaces.json", 3600s, true},
      // Temporary files of a write killed before its rename go when old.
      {cache_ / ".workspaces.json.4242.917.tmp", 61s, false},
      {cache_ / ".window.txt.17.3.tmp", 3600s, false},
      {cache_ / ".workspaces.json.4242.918.tmp", 1s, true},
      // Every spawn writes the shell integration's files the same way.
      {cache_ / ".init.bash.26380.981478648.tmp", 3600s, false},
      {cache_ / ".init.zsh.7.1.tmp", 61s, false},
      {cache_ / "zdotdir" / "..zshrc.7.2.tmp", 61s, false},
      {cache_ / "zdotdir" / "..zshenv.7.3.tmp", 3600s, false},
      {cache_ / "zdotdir" / "..zprofile.7.4.tmp", 1s, true},
      {cache_ / "zdotdir" / ".zshrc", 3600s, true},
      {cache_ / "zdotdir" / ".init.bash.7.5.tmp", 3600s, true},
      // Names that only look like them are someone else's.
      {cache_ / ".workspaces.json.notes.tmp", 3600s, true},
      {cache_ / ".config.toml.12.3.tmp", 3600s, true},
      {cache_ / ".window.txt..tmp", 3600s, true},
  };
  fs::create_directories(cache_ / "zdotdir");
  for (const Case& c : cases) make(c.path, c.age);
  make(cache_ / "cd_target", 0s);
  make(cache_ / "run_target", 0s);

  cleanup_stale_requests(cache_, now_);

  for (const Case& c : cases) EXPECT_EQ(present(c.path), c.survives) << c.path;
  EXPECT_FALSE(present(cache_ / "cd_target"));
  EXPECT_FALSE(present(cache_ / "run_target"));
}

TEST_F(CleanupTest, LinksAreJudgedAndRemovedThemselvesAndDirectoriesStay) {
  const fs::path outside = make(root_ / "outside", 3600s);
  const fs::path old_link = make(cache_ / "run" / "old-link", 3600s, outside);
  const fs::path young_link = make(cache_ / "cd" / "young-link", 1s, outside);
  const fs::path dangling = make(cache_ / "cd" / "dangling", 3600s, root_ / "nowhere");
  const fs::path old_dir = cache_ / "run" / "old-dir";
  fs::create_directory(old_dir);
  const fs::path inside = make(old_dir / "inside", 3600s);
  set_age(old_dir, 3600s);

  cleanup_stale_requests(cache_, now_);

  EXPECT_FALSE(present(old_link));
  EXPECT_FALSE(present(dangling));
  EXPECT_TRUE(present(young_link)) << "its target's age must not count";
  EXPECT_TRUE(present(outside)) << "a link's target is never removed";
  EXPECT_TRUE(present(old_dir));
  EXPECT_TRUE(present(inside));
}

// Issue 17: "cd" and "run" were opened following symbolic links, so a "cd"
// pointing at another directory had that directory's old files deleted.
TEST_F(CleanupTest, SymlinkedRequestFoldersAreLeftAlone) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  const fs::path old_file = make(elsewhere / "old", 3600s);
  fs::remove(cache_ / "cd");
  fs::remove(cache_ / "run");
  fs::create_directory_symlink(elsewhere, cache_ / "cd");
  fs::create_directory_symlink("../elsewhere", cache_ / "run");

  cleanup_stale_requests(cache_, now_);

  EXPECT_TRUE(present(old_file));
  EXPECT_TRUE(fs::is_symlink(cache_ / "cd"));
  EXPECT_TRUE(fs::is_symlink(cache_ / "run"));
}

// A first start killed between writing the commented config.toml aside and
// naming it left the temporary file in the configuration folder for good.
TEST_F(CleanupTest, OldTemporariesOfTheConfigFileGoAndNothingElse) {
  const fs::path dir = root_ / "config";
  fs::create_directory(dir);
  struct Case {
    const char* name;
    Clock::duration age;
    bool survives;
  };
  const Case cases[] = {
      {".zelta.toml.4242.917.tmp", 61s, false},
      {".zelta.toml.4242.918.tmp", 1s, true},
      {".config.toml.12.3.tmp", 3600s, true},  // another file's
      {".zelta.toml.old.tmp", 3600s, true},
      {"zelta.toml", 3600s, true},
  };
  for (const Case& c : cases) make(dir / c.name, c.age);
  const fs::path linked = make(dir / ".zelta.toml.1.2.tmp", 3600s, dir / "zelta.toml");

  cleanup_stale_config_temporaries(dir / "zelta.toml", now_);
  cleanup_stale_config_temporaries(root_ / "missing" / "zelta.toml", now_);
  cleanup_stale_config_temporaries("", now_);

  for (const Case& c : cases) EXPECT_EQ(present(dir / c.name), c.survives) << c.name;
  EXPECT_TRUE(present(linked));
}

TEST_F(CleanupTest, MissingOrOddFoldersAreSkipped) {
  fs::remove(cache_ / "cd");
  fs::remove(cache_ / "run");
  // "run" as a plain file, and a directory in place of "cd_target".
  const fs::path run_file = make(cache_ / "run", 3600s);
  fs::create_directory(cache_ / "cd_target");

  cleanup_stale_requests(cache_, now_);
  cleanup_stale_requests(root_ / "no-such-cache", now_);

  EXPECT_TRUE(present(run_file));
  EXPECT_TRUE(present(cache_ / "cd_target"));
}

}  // namespace
}  // namespace zelta::cli

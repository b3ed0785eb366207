/*
 * Follows a config edit from file events to a reload. The first test feeds hand-made batches to
 * on_config_dir_events and counts the messages it sends. The others run start_config_watcher on a
 * real temporary directory, found through ZELTA_CONFIG, and count how often it asks for the host.
 * Those tests depend on time: the app has to be run for a while before a reload can be seen or
 * ruled out.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>

#include "app/config_reload.hpp"
#include "fake_host.hpp"
#include "ui/test/test_app.hpp"

namespace app {
namespace {

using namespace std::chrono_literals;

TEST(ConfigDirEvents, OneMessagePerBatchThatNamesTheFile) {
  ui::test::TestApp t;
  auto [tx, rx] = ui::channel<ConfigChanged>(t);
  using os::FileEventKind;
  auto event = [](FileEventKind kind, std::vector<test::fs::path> paths) {
    return os::FileEvent{kind, std::move(paths)};
  };
  struct Case {
    const char* name;
    os::WatchBatch batch;
    int messages;
  };
  // The name must match in full and in case, and in a rename either path may be the match.
  const Case cases[] = {
      {"Written", {{event(FileEventKind::Modified, {"/c/config.toml"})}, {}}, 1},
      {"EveryEventOfTheFileCountsOnce",
       {{event(FileEventKind::Created, {"/c/config.toml"}), event(FileEventKind::Modified, {"/c/config.toml"}),
         event(FileEventKind::AttributesChanged, {"/c/config.toml"})},
        {}},
       1},
      {"RenamedOntoIt", {{event(FileEventKind::Renamed, {"/c/.config.toml.tmp", "/c/config.toml"})}, {}}, 1},
      {"RenamedAway", {{event(FileEventKind::Renamed, {"/c/config.toml", "/c/config.toml.bak"})}, {}}, 1},
      {"Removed", {{event(FileEventKind::Removed, {"/c/config.toml"})}, {}}, 1},
      {"Sibling", {{event(FileEventKind::Modified, {"/c/config.toml.bak", "/c/other.toml"})}, {}}, 0},
      {"SameNameInAnotherCase", {{event(FileEventKind::Modified, {"/c/Config.toml"})}, {}}, 0},
      {"Errors", {{}, {os::WatchError{"queue overflow", std::nullopt}}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_config_dir_events(c.batch, {"config.toml"}, tx);
    // All cases share one channel, so emptying it counts this case's messages and keeps extras out
    // of the next.
    int got = 0;
    while (rx.try_recv()) ++got;
    EXPECT_EQ(got, c.messages);
  }
}

// The real watcher on a temporary directory; each reload is counted through
// the host access and runs against a fake window.
class ConfigWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file exists before the watcher starts, so creating it must not count as a reload.
    zelta::test::write_file(path_, "[colors]\npreset = \"nord\"\n");
    start();
  }
  void start() {
    // Returning true keeps the reload task going. reloads_ counts each access to the host, whether
    // or not the file brought a change.
    watcher_ = start_config_watcher(t_, [this](ui::App&, const std::function<void(ConfigHost&)>& f) {
      ++reloads_;
      f(host_);
      return true;
    });
    ASSERT_NE(watcher_, nullptr);
  }

  // Waits for the next reload (2 s allows for sanitizer builds), then checks
  // that no further one follows the same change.
  void expect_one_reload() {
    // Call this right after the change, without running t_ in between: a reload that came earlier
    // would not count as new.
    const int before = reloads_;
    EXPECT_TRUE(t_.run_until([&] { return reloads_ > before; }, 2s)) << "no reload";
    expect_no_reload();
  }
  void expect_no_reload() {
    const int before = reloads_;
    // A pass waits out the full 700 ms.
    EXPECT_FALSE(t_.run_until([&] { return reloads_ > before; }, 700ms)) << "an extra reload";
  }

  test::TempDir dir_;
  test::fs::path path_ = dir_.path() / "config.toml";
  // Must be set before SetUp starts the watcher.
  test::ScopedEnv env_{"ZELTA_CONFIG", path_.string()};
  ui::test::TestApp t_;
  test::FakeHost host_;
  int reloads_ = 0;
  // Declared last so that it is destroyed first, before the app, host and counter that its
  // callback uses.
  std::unique_ptr<ConfigWatcher> watcher_;
};

TEST_F(ConfigWatcherTest, EachKindOfSaveReloadsOnce) {
  expect_no_reload();  // nothing at start

  SCOPED_TRACE("in place");
  zelta::test::write_file(path_, "[colors]\npreset = \"dracula\"\n");
  expect_one_reload();
  EXPECT_EQ(host_.config()->colors.preset, "dracula");

  SCOPED_TRACE("temporary file and rename");
  // Writing under this name must not count; the rename onto path_ does.
  zelta::test::write_file(dir_.path() / ".config.toml.new", "[colors]\npreset = \"zelta\"\n");
  test::fs::rename(dir_.path() / ".config.toml.new", path_);
  expect_one_reload();
  EXPECT_EQ(host_.config()->colors.preset, "zelta");

  SCOPED_TRACE("touch");
  // Null times set both timestamps to now and leave the content alone. The reload still counts,
  // although the config it reads is equal.
  ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), nullptr, 0), 0);
  expect_one_reload();

  SCOPED_TRACE("burst");
  for (int i = 0; i < 5; ++i) {
    zelta::test::write_file(path_, "[colors]\npreset = \"white\"\n# " + std::to_string(i) + "\n");
    // The condition is never true, so this just runs the app for 20 ms between writes.
    t_.run_until([] { return false; }, 20ms);
  }
  expect_one_reload();
  EXPECT_EQ(host_.config()->colors.preset, "white");

  SCOPED_TRACE("sibling");
  zelta::test::write_file(dir_.path() / "notes.toml", "x = 1\n");
  expect_no_reload();
}

TEST_F(ConfigWatcherTest, DirectoryRemovedAndRecreated) {
  test::fs::remove_all(dir_.path());
  // The file's removal reloads once; the lost directory itself comes as an
  // error batch, which sends nothing.
  expect_one_reload();
  ASSERT_EQ(host_.toasts.size(), 1u);
  EXPECT_EQ(host_.toasts[0].text, "config unreadable: No such file or directory");
  test::fs::create_directory(dir_.path());
  zelta::test::write_file(path_, "[colors]\npreset = \"dracula\"\n");
  // The watcher looks for a lost directory again every second and reports
  // what it then holds, so the new file is read and the error toast goes.
  EXPECT_TRUE(t_.run_until([&] { return host_.config()->colors.preset == "dracula"; }, 5s))
      << "the recreated directory is not watched";
  EXPECT_TRUE(host_.toasts.empty());
}

// A config.toml linked into a dotfiles folder: an editor saving through
// the link changes only the target, and no reload came.
TEST_F(ConfigWatcherTest, ALinkedFileReloadsWhenItsTargetChanges) {
  // Stopped first so that swapping the file for a link goes unseen. The target has another name
  // and folder, so matching config.toml in the link's own directory is not enough.
  watcher_.reset();
  const test::fs::path target = dir_.path() / "dotfiles/zelta/zelta.toml";
  zelta::test::write_file(target, "[colors]\npreset = \"nord\"\n");
  test::fs::remove(path_);
  test::fs::create_symlink(target, path_);
  start();
  expect_no_reload();
  zelta::test::write_file(target, "[colors]\npreset = \"dracula\"\n");
  expect_one_reload();
  EXPECT_EQ(host_.config()->colors.preset, "dracula");
}

TEST_F(ConfigWatcherTest, DroppingTheWatcherEndsReloading) {
  watcher_.reset();
  zelta::test::write_file(path_, "[colors]\npreset = \"dracula\"\n");
  expect_no_reload();
}

TEST(StartConfigWatcher, TaskEndsOnceTheWindowIsGone) {
  test::TempDir dir;
  const test::fs::path path = dir.path() / "config.toml";
  test::ScopedEnv env("ZELTA_CONFIG", path.string());
  ui::test::TestApp t;
  int calls = 0;
  // The function argument is never called, so the text written below need not be valid TOML.
  // Returning false must end the task, and the second write then leaves calls at 1.
  auto watcher = start_config_watcher(t, [&](ui::App&, const std::function<void(ConfigHost&)>&) {
    ++calls;
    return false;  // the root view was released
  });
  ASSERT_NE(watcher, nullptr);
  zelta::test::write_file(path, "a\n");
  // Waits for the first call, as two writes close together could be merged into one reload.
  EXPECT_TRUE(t.run_until([&] { return calls == 1; }, 2s));
  zelta::test::write_file(path, "b\n");
  EXPECT_FALSE(t.run_until([&] { return calls > 1; }, 700ms)) << "the task went on";
}

TEST(StartConfigWatcher, NoLiveReloadWithoutADirectoryAndAFileName) {
  test::TempDir dir;
  ui::test::TestApp t;
  auto never = [](ui::App&, const std::function<void(ConfigHost&)>&) { return false; };
  // Among these are a missing parent folder, a path ending in ".." and one ending in a slash,
  // which has no file name. The variable changes on each pass, so it must be read at every start.
  for (const std::string& path : {std::string(), (dir.path() / "missing" / "config.toml").string(),
                                 (dir.path() / "..").string(), dir.path().string() + "/"}) {
    SCOPED_TRACE(path);
    test::ScopedEnv env("ZELTA_CONFIG", path);
    EXPECT_EQ(start_config_watcher(t, never), nullptr);
  }
}

}  // namespace
}  // namespace app

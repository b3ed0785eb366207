#include "os/file_watcher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: sanitizer builds are slow, and a lost watch is looked for again
// only once a second.
constexpr auto wait_limit = 10s;

class Recorder {
 public:
  os::FileWatcher::Handler handler() {
    return [inner = inner_](os::WatchBatch batch) {
      std::lock_guard lock(inner->mutex);
      inner->batches.push_back(std::move(batch));
      inner->changed.notify_all();
    };
  }

  // Waits until some batch from the `from`th on satisfies `pred`; false after
  // the time limit.
  template <class Pred>
  bool wait_for_batch(Pred pred, std::size_t from = 0) {
    std::unique_lock lock(inner_->mutex);
    return inner_->changed.wait_for(lock, wait_limit, [&] {
      auto& all = inner_->batches;
      return all.size() > from && std::any_of(all.begin() + from, all.end(), pred);
    });
  }

  std::vector<os::WatchBatch> batches() {
    std::lock_guard lock(inner_->mutex);
    return inner_->batches;
  }

 private:
  struct Inner {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<os::WatchBatch> batches;
  };
  std::shared_ptr<Inner> inner_ = std::make_shared<Inner>();
};

bool names(const os::WatchBatch& batch, const fs::path& path) {
  for (const auto& e : batch.events)
    if (std::find(e.paths.begin(), e.paths.end(), path) != e.paths.end()) return true;
  return false;
}

auto naming(fs::path path) {
  return [path = std::move(path)](const os::WatchBatch& b) { return names(b, path); };
}

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

class FileWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zelta-watch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    dir_ = root_ / "cfg";
    fs::create_directory(dir_);
    file_ = dir_ / "config.toml";
    write_file(file_, "a = 1\n");
    // A wide debounce: on a loaded machine the steps of one save (or a
    // burst's pauses) can lie further apart than the real 200 ms, and the
    // test is about coalescing, not about the timeout's length.
    auto started = os::FileWatcher::start({1500ms, 50ms}, recorder_.handler());
    ASSERT_TRUE(started.ok()) << started.error().message();
    watcher_ = *std::move(started);
    ASSERT_TRUE(watcher_->watch(dir_).ok());
  }
  void TearDown() override {
    watcher_.reset();
    fs::remove_all(root_);
  }

  // Changes a sentinel file and waits for its batch. Events that happened
  // before it are due earlier, so once the sentinel is reported every batch
  // they could cause has been delivered too.
  void settle() {
    auto sentinel = dir_ / ("sentinel" + std::to_string(++sentinels_));
    write_file(sentinel, "x");
    ASSERT_TRUE(recorder_.wait_for_batch(naming(sentinel)));
  }

  int batches_naming(const fs::path& path) {
    auto all = recorder_.batches();
    return static_cast<int>(std::count_if(all.begin(), all.end(), naming(path)));
  }

  fs::path root_, dir_, file_;
  Recorder recorder_;
  std::unique_ptr<os::FileWatcher> watcher_;
  int sentinels_ = 0;
};

TEST_F(FileWatcherTest, EachKindOfSaveGivesExactlyOneBatch) {
  struct Case {
    const char* name;
    void (*save)(const fs::path& file);
  };
  const Case cases[] = {
      {"InPlace", [](const fs::path& f) { write_file(f, "a = 2\n"); }},
      {"TempAndRename",
       [](const fs::path& f) {
         auto tmp = f.parent_path() / ".config.toml.swp";
         write_file(tmp, "a = 3\n");
         fs::rename(tmp, f);
       }},
      {"Touch",
       [](const fs::path& f) { ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), nullptr, 0), 0); }},
      {"Chmod", [](const fs::path& f) { ASSERT_EQ(::chmod(f.c_str(), 0600), 0); }},
      {"Burst",
       [](const fs::path& f) {
         // Pauses well below the debounce timeout keep it one burst.
         for (int i = 0; i < 8; ++i) {
           write_file(f, "a = " + std::to_string(i) + "\n");
           std::this_thread::sleep_for(20ms);
         }
       }},
  };
  int expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = recorder_.batches().size();
    c.save(file_);
    ++expected;
    ASSERT_TRUE(recorder_.wait_for_batch(naming(file_), before));
    settle();
    EXPECT_EQ(batches_naming(file_), expected);
  }
}

TEST_F(FileWatcherTest, RenameReportsBothNamesAndRemovalItsName) {
  auto moved = dir_ / "moved.toml";
  fs::rename(file_, moved);
  ASSERT_TRUE(recorder_.wait_for_batch(naming(moved)));
  fs::remove(moved);
  ASSERT_TRUE(recorder_.wait_for_batch([&](const os::WatchBatch& b) {
    return std::any_of(b.events.begin(), b.events.end(), [&](const os::FileEvent& e) {
      return e.kind == os::FileEventKind::Removed && e.paths == std::vector{moved};
    });
  }));
  std::vector<os::FileEvent> renames;
  for (const auto& b : recorder_.batches())
    for (const auto& e : b.events)
      if (e.kind == os::FileEventKind::Renamed) renames.push_back(e);
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].paths, (std::vector{file_, moved}));
}

TEST_F(FileWatcherTest, MovesAcrossTheWatchedBoundaryKeepTheNameThatIsInside) {
  auto outside = root_ / "outside.toml";
  write_file(outside, "b = 1\n");
  fs::rename(outside, dir_ / "in.toml");
  fs::rename(file_, root_ / "out.toml");
  auto has = [&](os::FileEventKind kind, const fs::path& p) {
    return recorder_.wait_for_batch([&](const os::WatchBatch& b) {
      return std::any_of(b.events.begin(), b.events.end(), [&](const os::FileEvent& e) {
        return e.kind == kind && e.paths == std::vector{p};
      });
    });
  };
  EXPECT_TRUE(has(os::FileEventKind::MovedIn, dir_ / "in.toml"));
  EXPECT_TRUE(has(os::FileEventKind::MovedOut, file_));
}

TEST_F(FileWatcherTest, SiblingsReadsAndSubdirectoriesNameNoOtherFile) {
  write_file(dir_ / "other.toml", "b = 1\n");
  {
    std::ifstream in(file_);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "a = 1\n");
  }
  fs::create_directory(dir_ / "sub");
  write_file(dir_ / "sub" / "deep.toml", "c = 1\n");
  settle();
  EXPECT_EQ(batches_naming(file_), 0);
  EXPECT_EQ(batches_naming(dir_ / "other.toml"), 1);
  EXPECT_EQ(batches_naming(dir_ / "sub" / "deep.toml"), 0);  // not recursive
}

// Only the entries' events came through: a watched folder whose own
// permissions changed said nothing, so a reader kept a listing it could no
// longer make.
TEST_F(FileWatcherTest, TheWatchedDirectorysOwnModeChangeNamesIt) {
  ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
  EXPECT_TRUE(recorder_.wait_for_batch([&](const os::WatchBatch& b) {
    return std::any_of(b.events.begin(), b.events.end(), [&](const os::FileEvent& e) {
      return e.kind == os::FileEventKind::AttributesChanged && e.paths == std::vector{dir_};
    });
  }));
  ::chmod(dir_.c_str(), 0700);
}

TEST_F(FileWatcherTest, RemovedAndRecreatedDirectoryIsWatchedAgain) {
  fs::remove_all(dir_);
  ASSERT_TRUE(recorder_.wait_for_batch([](const os::WatchBatch& b) { return b.is_error(); }));
  auto seen = recorder_.batches().size();
  fs::create_directory(dir_);
  write_file(file_, "a = 5\n");
  // Whether the write is seen as such or found when the directory is
  // watched again, it is reported.
  EXPECT_TRUE(recorder_.wait_for_batch(
      [&](const os::WatchBatch& b) {
        return std::any_of(b.events.begin(), b.events.end(), [&](const os::FileEvent& e) {
          return e.kind != os::FileEventKind::Removed && e.paths == std::vector{file_};
        });
      },
      seen));
  for (const auto& b : recorder_.batches()) {
    EXPECT_TRUE(b.events.empty() != b.errors.empty());
  }
}

TEST_F(FileWatcherTest, ManyDirectoriesAndUnwatch) {
  auto second = root_ / "second";
  fs::create_directory(second);
  ASSERT_TRUE(watcher_->watch(second).ok());
  ASSERT_TRUE(watcher_->watch(second / "").ok());  // same directory, no-op
  write_file(second / "x", "1");
  ASSERT_TRUE(recorder_.wait_for_batch(naming(second / "x")));

  ASSERT_TRUE(watcher_->unwatch(second).ok());
  EXPECT_FALSE(watcher_->unwatch(second).ok());
  write_file(second / "y", "1");
  settle();
  EXPECT_EQ(batches_naming(second / "y"), 0);
}

TEST_F(FileWatcherTest, RelativeDirectoriesAreTakenFromTheCurrentDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  auto empty = watcher_->watch("");  // the current directory: already watched
  fs::create_directory(dir_ / "sub");
  auto relative = watcher_->watch("sub");
  fs::current_path(before);
  ASSERT_TRUE(empty.ok());
  ASSERT_TRUE(relative.ok());
  write_file(dir_ / "sub" / "x", "1");
  EXPECT_TRUE(recorder_.wait_for_batch(naming(dir_ / "sub" / "x")));
  ASSERT_TRUE(watcher_->unwatch(dir_ / "sub").ok());
}

TEST_F(FileWatcherTest, WatchingWhatIsNotADirectoryFails) {
  EXPECT_FALSE(watcher_->watch(root_ / "missing").ok());
  EXPECT_FALSE(watcher_->watch(file_).ok());
}

// The handler holds the watcher thread while more events arrive than the
// kernel queues; the lost changes must be reported, not silently skipped.
TEST(FileWatcherOverflow, TooManyEventsGiveAnErrorBatch) {
  std::size_t queue_limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue_limit;
  if (queue_limit == 0 || queue_limit > 100000)
    GTEST_SKIP() << "inotify queue limit unknown or huge";

  std::string tmpl = (fs::temp_directory_path() / "zelta-watch-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;

  struct Gate {
    std::promise<void> entered, release;
    std::atomic<bool> first{true};
    ~Gate() { release.set_value(); }  // never leave the watcher thread stuck
  };
  Recorder recorder;
  std::unique_ptr<os::FileWatcher> watcher;
  {
    auto gate = std::make_shared<Gate>();
    auto record = recorder.handler();
    auto started = os::FileWatcher::start({50ms, 10ms}, [gate_weak = std::weak_ptr(gate), record,
                                                         released = gate->release.get_future().share()](
                                                            os::WatchBatch batch) {
      if (auto g = gate_weak.lock(); g && g->first.exchange(false)) {
        g->entered.set_value();
        g.reset();
        released.wait();
      }
      record(std::move(batch));
    });
    ASSERT_TRUE(started.ok());
    watcher = *std::move(started);
    ASSERT_TRUE(watcher->watch(dir).ok());
    write_file(dir / "first", "x");
    ASSERT_EQ(gate->entered.get_future().wait_for(wait_limit), std::future_status::ready);
    // Each new file queues a creation and a close after writing.
    for (std::size_t i = 0; i < queue_limit / 2 + 100; ++i)
      ::close(::open((dir / ("f" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT, 0644));
  }  // releases the handler
  EXPECT_TRUE(recorder.wait_for_batch([](const os::WatchBatch& b) { return b.is_error(); }));
  watcher.reset();
  fs::remove_all(dir);
}

// Two files written in turn never fall quiet. The debouncer used to merge an
// event only with the one queued just before it, so their alternating events
// piled up to the pending limit, an overflow error was reported and every
// later change in any watched directory was dropped.
TEST(FileWatcherBusyFiles, AlternatingWritesDoNotCrowdOutOtherDirectories) {
  std::string tmpl = (fs::temp_directory_path() / "zelta-watch-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path root = tmpl;
  const fs::path busy = root / "busy", quiet = root / "quiet";
  fs::create_directory(busy);
  fs::create_directory(quiet);
  const fs::path a = busy / "a", b = busy / "b", c = quiet / "c";
  const int fds[2] = {::open(a.c_str(), O_WRONLY | O_CREAT, 0644),
                      ::open(b.c_str(), O_WRONLY | O_CREAT, 0644)};
  ASSERT_GE(fds[0], 0);
  ASSERT_GE(fds[1], 0);

  Recorder recorder;
  auto started = os::FileWatcher::start({250ms, 50ms}, recorder.handler());
  ASSERT_TRUE(started.ok());
  std::unique_ptr<os::FileWatcher> watcher = *std::move(started);
  ASSERT_TRUE(watcher->watch(busy).ok());
  ASSERT_TRUE(watcher->watch(quiet).ok());

  // More alternations than the watcher keeps pending before c is created.
  // Short pauses keep the kernel's own queue (the same size) from
  // overflowing while the watcher thread catches up.
  constexpr int writes = 25000, create_at = 20000;
  std::thread writer([&] {
    for (int i = 0; i < writes; ++i) {
      if (i == create_at) write_file(c, "1");
      ASSERT_EQ(::pwrite(fds[i % 2], "x", 1, 0), 1);
      if (i % 8 == 7) std::this_thread::sleep_for(100us);
    }
  });
  writer.join();
  ::close(fds[0]);
  ::close(fds[1]);

  EXPECT_TRUE(recorder.wait_for_batch(naming(c)));
  EXPECT_TRUE(recorder.wait_for_batch(naming(a)));
  EXPECT_TRUE(recorder.wait_for_batch(naming(b)));
  std::size_t events = 0;
  for (const auto& batch : recorder.batches()) {
    EXPECT_FALSE(batch.is_error()) << batch.errors.front().message;
    events += batch.events.size();
  }
  // Repeated writes of one file collapse however they interleave.
  EXPECT_LT(events, 100u);
  watcher.reset();
  fs::remove_all(root);
}

TEST(FileWatcherStop, DroppingWithPendingEventsReturns) {
  std::string tmpl = (fs::temp_directory_path() / "zelta-watch-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  fs::path dir = tmpl;
  Recorder recorder;
  // A debounce far longer than any test: only the wake-up can end the thread.
  auto started = os::FileWatcher::start({std::chrono::hours(1), 50ms}, recorder.handler());
  ASSERT_TRUE(started.ok());
  std::unique_ptr<os::FileWatcher> watcher = *std::move(started);
  ASSERT_TRUE(watcher->watch(dir).ok());
  write_file(dir / "f", "1");
  watcher.reset();
  EXPECT_TRUE(recorder.batches().empty());
  fs::remove_all(dir);
}

}  // namespace

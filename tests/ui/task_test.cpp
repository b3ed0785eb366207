/*
 * Exercises ui tasks, which are coroutines started on an App: how they wait on timers, channels,
 * background jobs and nested coroutines, and what ends them early. A Task handle owns its
 * coroutine, so a test keeps the handle, drops it to cancel, or detaches it. Those on TestApp step
 * turns and a fake clock by hand, so they need no real waiting for timers. The ones on
 * ui::Application run the real loop with the system clock, and there a task has to call quit()
 * before run() returns and the results can be checked.
 */
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ui/app.hpp"
#include "ui/application.hpp"
#include "ui/platform/headless.hpp"
#include "ui/test/test_app.hpp"

namespace {

using namespace std::chrono_literals;
using ui::Async;
using ui::AsyncApp;

// Counts live copies, so a test sees when a task's frame was destroyed.
struct Guard {
  explicit Guard(int* live) : live(live) { ++*live; }
  // Declaring this copy constructor suppresses the implicit move, so moving a closure that holds a
  // Guard also counts up here and is balanced by the destructor of the moved-from object.
  Guard(const Guard& o) : live(o.live) { ++*live; }
  ~Guard() { --*live; }
  int* live;
};

TEST(TaskTimers, FireInDeadlineOrderUnderTheFakeClock) {
  ui::test::TestApp t;
  std::vector<int> fired;
  // d and tag are captured by value because the body resumes after this helper has returned; fired
  // belongs to the test and outlives the tasks.
  auto spawn_after = [&](ui::Duration d, int tag) {
    return t.app().spawn([&fired, d, tag](AsyncApp cx) -> Async<> {
      co_await cx.timer(d);
      fired.push_back(tag);
    });
  };
  auto a = spawn_after(300ms, 3);
  auto b = spawn_after(100ms, 1);
  auto c = spawn_after(200ms, 2);
  // Starts all three tasks so their timers count from time zero. The clock then stands at 150 ms,
  // past the 100 ms deadline only, and later at 1150 ms, where 200 ms and 300 ms fall due in one
  // step and must still fire in deadline order, not spawn order.
  t.run_until_idle();
  EXPECT_TRUE(fired.empty());
  t.advance_clock(150ms);
  EXPECT_EQ(fired, (std::vector<int>{1}));
  t.advance_clock(1s);
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(a.is_running());
}

TEST(TaskTimers, ZeroTimerYieldsToTheNextTurn) {
  ui::test::TestApp t;
  int step = 0;
  auto task = t.app().spawn([&](AsyncApp cx) -> Async<> {
    step = 1;
    co_await cx.timer(0ms);
    step = 2;
  });
  EXPECT_TRUE(t.app().run_once());
  EXPECT_EQ(step, 1);
  t.app().run_once();
  EXPECT_EQ(step, 2);
}

TEST(TaskCancel, DroppingTheHandleDestroysTheFrameWhateverItWaitsOn) {
  ui::test::TestApp t;
  int live = 0;
  auto [tx, rx] = ui::channel<int>(t);
  std::atomic<bool> release_job{false};

  std::vector<ui::Task> tasks;
  tasks.push_back(t.app().spawn([g = Guard(&live)](AsyncApp cx) -> Async<> {
    co_await cx.timer(1h);
  }));
  // The receiver moves into the closure, so it lives and dies with the task; the failed send at
  // the end depends on that.
  tasks.push_back(t.app().spawn([g = Guard(&live), rx = std::move(rx)](AsyncApp) mutable -> Async<> {
    co_await rx.recv();
  }));
  bool resumed_after_job = false;
  tasks.push_back(t.app().spawn([g = Guard(&live), &release_job, &resumed_after_job](AsyncApp cx) -> Async<> {
    // The job spins until released, which guarantees it is still outstanding when the handle is
    // dropped. The flag is atomic because the job reads it on another thread.
    co_await cx.background([&release_job] {
      while (!release_job.load()) std::this_thread::yield();
      return 7;
    });
    resumed_after_job = true;
  }));
  t.app().run_once();
  // One Guard per task: the temporaries made while passing the closures along are already gone.
  EXPECT_EQ(live, 3);

  tasks.clear();
  t.app().run_once();  // cancelled frames go on the next turn
  EXPECT_EQ(live, 0);

  // The job still finishes; its result comes back and is dropped quietly.
  release_job = true;
  t.run_until_idle();
  EXPECT_FALSE(resumed_after_job);
  EXPECT_FALSE(tx.send(1)) << "the receiver died with the frame";
}

TEST(TaskCancel, ClearingItsOwnHandleEndsTheTaskAtItsNextSuspension) {
  ui::test::TestApp t;
  int live = 0;
  int steps = 0;
  // The body has to reach its own handle, which exists only after spawn returns, so both sides
  // share a slot that is filled afterwards.
  auto handle = std::make_shared<ui::Task>();
  *handle = t.app().spawn([handle, &steps, g = Guard(&live)](AsyncApp cx) -> Async<> {
    ++steps;
    *handle = ui::Task();  // cancels itself; still runs to the next co_await
    ++steps;
    co_await cx.timer(0ms);
    ++steps;
  });
  t.run_until_idle();
  // One step before the handle is cleared and one after it; the third, behind the co_await, is
  // never reached.
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(live, 0);
}

TEST(TaskCancel, DetachedTaskRunsToItsEnd) {
  ui::test::TestApp t;
  bool done = false;
  // Without detach() the returned handle would be a temporary, and its destruction at the end of
  // the statement would cancel the task.
  t.app().spawn([&](AsyncApp cx) -> Async<> {
    co_await cx.timer(10ms);
    done = true;
  }).detach();
  // Nothing has run the task yet, so this call must start it before moving the time; a timer set
  // after the move would be due at 20 ms.
  t.advance_clock(10ms);
  EXPECT_TRUE(done);
}

struct View {
  int value = 0;
};

TEST(TaskEntities, TaskHoldingAWeakHandleDoesNothingOnceTheViewIsGone) {
  ui::test::TestApp t;
  auto view = t.app().new_entity<View>([](ui::Context<View>&) { return View{}; });
  int updates = 0;
  auto task = view.update(t, [&](View&, ui::Context<View>& cx) {
    return cx.spawn([&updates](ui::WeakEntity<View> weak, AsyncApp cx) -> Async<> {
      for (;;) {
        co_await cx.timer(100ms);
        // The update fails once the entity is gone, and that is the loop's only way out.
        if (!weak.update(cx, [&](View& v, ui::Context<View>&) { ++v.value; ++updates; })) co_return;
      }
    });
  });
  t.advance_clock(100ms);
  t.advance_clock(100ms);
  EXPECT_EQ(view.read(t).value, 2);
  // Drops the strong handle; the task's weak one does not keep the view alive. The next tick still
  // fires, finds no view and ends the task with updates left at 2.
  view = ui::Entity<View>();
  t.advance_clock(100ms);
  EXPECT_EQ(updates, 2);
  EXPECT_FALSE(task.is_running());
}

TEST(TaskBackground, ResultComesBackOnTheUiThread) {
  ui::test::TestApp t;
  const auto ui_thread = std::this_thread::get_id();
  std::thread::id job_thread, resumed_on;
  int result = 0;
  auto task = t.app().spawn([&](AsyncApp cx) -> Async<> {
    result = co_await cx.background([&] {
      job_thread = std::this_thread::get_id();
      return 42;
    });
    resumed_on = std::this_thread::get_id();
  });
  t.run_until_idle();
  EXPECT_EQ(result, 42);
  EXPECT_NE(job_thread, ui_thread);
  EXPECT_EQ(resumed_on, ui_thread);
}

TEST(TaskAsync, AwaitsANestedCoroutineAndItsValue) {
  ui::test::TestApp t;
  // Captures nothing: cx and x are parameters, so they are copied into the coroutine frame and
  // stay valid across the await.
  auto twice = [](AsyncApp cx, int x) -> Async<int> {
    co_await cx.timer(5ms);
    co_return 2 * x;
  };
  int out = 0;
  auto task = t.app().spawn([&](AsyncApp cx) -> Async<> { out = co_await twice(cx, 21); });
  t.advance_clock(5ms);
  EXPECT_EQ(out, 42);
}

TEST(TaskChannel, DeliversInOrderAndEndsWhenEverySenderIsGone) {
  ui::test::TestApp t;
  // A move-only element type, so values must be moved through the channel, not copied.
  auto [tx, rx] = ui::channel<std::unique_ptr<int>>(t);
  std::vector<int> got;
  bool ended = false;
  auto task = t.app().spawn([&, rx = std::move(rx)](AsyncApp) mutable -> Async<> {
    while (auto v = co_await rx.recv()) got.push_back(**v);
    ended = true;
  });
  t.run_until_idle();
  auto tx2 = tx;
  tx.send(std::make_unique<int>(1));
  tx2.send(std::make_unique<int>(2));
  t.run_until_idle();
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
  { auto drop = std::move(tx); }
  t.run_until_idle();
  EXPECT_FALSE(ended) << "one sender is left";
  { auto drop = std::move(tx2); }
  t.run_until_idle();
  EXPECT_TRUE(ended);
}

TEST(TaskChannel, FedFromAnotherThreadWakesTheRunLoop) {
  // The real run loop with the system clock: it sleeps in epoll until the
  // sender's wake arrives.
  ui::Application application(std::make_unique<ui::HeadlessPlatform>(),
                              std::make_unique<ui::SystemClock>());
  constexpr int count = 2000;
  long sum = 0;
  int received = 0;
  std::thread producer;
  application.run([&](ui::App& app) {
    auto [tx, rx] = ui::channel<int>(app);
    app.spawn([&, rx = std::move(rx)](AsyncApp cx) mutable -> Async<> {
      while (auto v = co_await rx.recv()) {
        sum += *v;
        ++received;
      }
      cx.app().quit();
    }).detach();
    // The thread's closure owns the only sender. When the thread ends the sender goes with it,
    // recv() comes back empty, and the task quits the loop.
    producer = std::thread([tx = std::move(tx)] {
      for (int i = 1; i <= count; ++i) {
        tx.send(i);
        // Pausing after every 100 items, 20 times in all, gives the loop chances to run dry and
        // sleep, so later sends have to wake it.
        if (i % 100 == 0) std::this_thread::sleep_for(1ms);
      }
    });
  });
  producer.join();
  EXPECT_EQ(received, count);
  EXPECT_EQ(sum, static_cast<long>(count) * (count + 1) / 2);
}

TEST(TaskRunLoop, RealTimerEndsTheLoop) {
  ui::Application application(std::make_unique<ui::HeadlessPlatform>(),
                              std::make_unique<ui::SystemClock>());
  bool fired = false;
  application.run([&](ui::App& app) {
    app.spawn([&](AsyncApp cx) -> Async<> {
      co_await cx.timer(20ms);
      fired = true;
      cx.app().quit();
    }).detach();
  });
  EXPECT_TRUE(fired);
}

// A back end whose connection always has something to read (an eventfd
// that is never drained), counting the reads.
class AlwaysReadable final : public ui::Platform {
 public:
  // The initial count of 1 makes the descriptor readable from the start.
  AlwaysReadable() : fd_(::eventfd(1, EFD_CLOEXEC)) {}
  ~AlwaysReadable() override { ::close(fd_); }
  std::string_view name() const override { return "always readable"; }
  int fd() const override { return fd_; }
  void dispatch_events() override { ++reads; }
  ui::Result<std::unique_ptr<ui::PlatformWindow>> open_window(const ui::WindowOptions&,
                                                              ui::PlatformWindowHandler&) override {
    return ui::Result<std::unique_ptr<ui::PlatformWindow>>::failure("no windows");
  }
  std::optional<ui::Bounds> primary_display_bounds() const override { return std::nullopt; }
  std::optional<ui::ClipboardItem> read_clipboard() override { return std::nullopt; }
  void write_clipboard(ui::ClipboardItem) override {}
  std::optional<std::string> read_primary() override { return std::nullopt; }
  void write_primary(std::string) override {}
  std::optional<std::string> open_url(std::string_view) override { return std::nullopt; }
  void reveal_path(std::string_view) override {}
  void hide() override {}
  void hide_others() override {}
  void activate() override {}

  int reads = 0;

 private:
  int fd_;
};

// The loop read its back end only once a turn found nothing to do, so a
// task going on turn by turn (the takeover of many restored shells) held
// keys and exposures back until it ended.
TEST(TaskRunLoop, TheBackEndIsReadWhileATaskGoesOnTurnByTurn) {
  auto owned = std::make_unique<AlwaysReadable>();
  // Taken before ownership moves to the Application; valid only as long as that lives.
  AlwaysReadable& platform = *owned;
  ui::Application application(std::move(owned), std::make_unique<ui::SystemClock>());
  constexpr int turns = 50;
  // Stays -1 if the task never gets to its end, which fails the check below.
  int reads_meanwhile = -1;
  application.run([&](ui::App& app) {
    app.spawn([&](AsyncApp cx) -> Async<> {
      const int before = platform.reads;
      for (int turn = 0; turn < turns; ++turn) co_await cx.timer(0ms);
      reads_meanwhile = platform.reads - before;
      cx.app().quit();
    }).detach();
  });
  // 50 turns need at least 49 reads; the one to spare allows for where the first and last turns
  // fall around a read.
  EXPECT_GE(reads_meanwhile, turns - 1);
}

}  // namespace

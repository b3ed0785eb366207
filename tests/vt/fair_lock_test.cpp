#include "vt/fair_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vt {
namespace {

// A PTY-like thread runs batches back to back, each under the lease for its
// whole length. A UI-like waiter that has taken its turn must see at most
// the one batch that was running finish before it gets the data lock.
TEST(FairLock, UiWaitsForAtMostOneBatch) {
  FairLock lock;
  std::atomic<int> batches{0};
  std::atomic<bool> stop{false};
  std::thread pty([&] {
    while (!stop.load()) {
      lock.take_lease();
      while (!lock.try_lock_data()) std::this_thread::yield();
      // A batch of parsing: long enough that the waiter queues up behind it.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
      while (std::chrono::steady_clock::now() < until) {
      }
      batches.fetch_add(1);
      lock.unlock_data();
      lock.release_lease();
    }
  });
  int worst = 0;
  for (int i = 0; i < 200; ++i) {
    // The steps of lock_fair, with the count read once the turn is taken.
    lock.take_lease();
    const int before = batches.load();
    lock.lock_data();
    lock.release_lease();
    worst = std::max(worst, batches.load() - before);
    lock.unlock_data();
  }
  stop = true;
  pty.join();
  EXPECT_LE(worst, 1);
}

TEST(FairLock, WithLockGetsInWhileTheOtherSideHammers) {
  Locked<int> value(0);
  std::atomic<bool> stop{false};
  std::atomic<bool> started{false};
  std::thread pty([&] {
    while (!stop.load()) {
      started = true;
      value.lock().take_lease();
      value.lock().lock_data();
      ++value.unlocked();
      value.lock().unlock_data();
      value.lock().release_lease();
    }
  });
  while (!started.load()) std::this_thread::yield();
  int last = 0;
  for (int i = 0; i < 1000; ++i) last = value.with_lock([](int& v) { return v; });
  stop = true;
  pty.join();
  EXPECT_LE(last, value.with_lock([](int& v) { return v; }));
}

TEST(FairLockDeathTest, NestedWithLockAborts) {
  Locked<int> value(0);
  EXPECT_DEATH(value.with_lock([&](int&) { value.with_lock([](int&) {}); }), "taken again");
}

}  // namespace
}  // namespace vt

#include "vt/fair_lock.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace vt {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The state letter of a thread of this process ('S': asleep in a wait).
char thread_state(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), {});
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() ? stat[name_end + 2] : '?';
}

// A PTY-like thread running batches back to back on `lock`, each under the
// lease for its whole length and taking the data lock by trying, as the real
// PTY thread does. A batch lasts at least `length`; once a waiter has
// announced itself, the batch running then (or the next) also holds on until
// the waiter sleeps in the lock, so the waiter has surely taken its turn
// before that batch ends.
class BatchThread {
 public:
  BatchThread(FairLock& lock, Clock::duration length, std::function<void()> body = [] {})
      : lock_(lock), length_(length), body_(std::move(body)), thread_([this] { run(); }) {}
  ~BatchThread() {
    stop_ = true;
    thread_.join();
  }

  void wait_until_in_batch() const {
    while (!in_batch_.load()) std::this_thread::yield();
  }
  // Announces the calling thread as a waiter; returns the count of batches
  // finished at that moment.
  int announce() {
    waiter_ = gettid();
    return static_cast<int>(state_.fetch_or(announced) / finish);
  }
  int finished() const { return static_cast<int>(state_.load() / finish); }

 private:
  // One word, so that a batch never finishes in between a waiter's
  // announcement and its reading of the count: finished batches times
  // `finish`, plus `announced`.
  static constexpr unsigned announced = 1, finish = 2;

  void run() {
    while (!stop_.load()) {
      lock_.take_lease();
      while (!lock_.try_lock_data()) std::this_thread::yield();
      in_batch_ = true;
      body_();
      const Clock::time_point end = Clock::now() + length_;
      while (Clock::now() < end) {
      }
      for (unsigned s = state_.load();;) {
        if ((s & announced) && thread_state(waiter_.load()) != 'S' && !stop_.load()) {
          std::this_thread::yield();
          s = state_.load();
          continue;
        }
        if (state_.compare_exchange_weak(s, (s & ~announced) + finish)) break;
      }
      in_batch_ = false;
      lock_.unlock_data();
      lock_.release_lease();
    }
  }

  FairLock& lock_;
  const Clock::duration length_;
  const std::function<void()> body_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> in_batch_{false};
  std::atomic<pid_t> waiter_{0};
  std::atomic<unsigned> state_{0};
  std::thread thread_;  // last: starts once the rest is built
};

constexpr int rounds = 200;

// A waiter that has taken its turn sees at most the one batch that was
// running finish before it gets the data lock.
TEST(FairLock, UiWaitsForAtMostOneBatch) {
  FairLock lock;
  BatchThread pty(lock, 200us);
  int worst = 0;
  for (int i = 0; i < rounds; ++i) {
    pty.wait_until_in_batch();
    const int before = pty.announce();
    lock.lock_fair();
    worst = std::max(worst, pty.finished() - before);
    lock.unlock_data();
  }
  EXPECT_LE(worst, 1) << "the waiter was overtaken by a later batch";
  EXPECT_GE(worst, 1) << "the waiter never met a batch in progress";
}

// The other side takes the lease and the data lock again the moment it lets
// go; with_lock still gets in after at most one of its turns, and sees the
// value as the last finished turn left it.
TEST(FairLock, WithLockGetsInWhileTheOtherSideHammers) {
  Locked<int> value(0);
  BatchThread pty(value.lock(), 0us, [&] { ++value.unlocked(); });
  int worst = 0;
  for (int i = 0; i < rounds; ++i) {
    pty.wait_until_in_batch();
    const int before = pty.announce();
    value.with_lock([&](int& v) {
      const int finished = pty.finished();
      worst = std::max(worst, finished - before);
      EXPECT_EQ(v, finished) << "with_lock ran in the middle of a turn";
    });
    if (HasFailure()) break;
  }
  EXPECT_LE(worst, 1) << "with_lock was overtaken by a later turn";
}

TEST(FairLockDeathTest, NestedWithLockAborts) {
  Locked<int> value(0);
  EXPECT_DEATH(value.with_lock([&](int&) { value.with_lock([](int&) {}); }), "taken again");
}

}  // namespace
}  // namespace vt

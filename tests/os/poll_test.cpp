#include "os/poll.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace os {
namespace {

struct Pipe {
  UniqueFd read_end, write_end;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
  }
};

TEST(Poller, WakeFromAnotherThreadEndsAnEndlessWaitWithoutAnEvent) {
  auto poller = Poller::create();
  ASSERT_TRUE(poller.ok());
  auto waker = poller->waker();
  std::thread other([waker] { waker->wake(); });
  std::vector<PollEvent> events{PollEvent{}};
  ASSERT_TRUE(poller->wait(events).ok());
  EXPECT_TRUE(events.empty());
  other.join();
}

TEST(Poller, WakesBeforeTheWaitAreNotLost) {
  auto poller = Poller::create();
  ASSERT_TRUE(poller.ok());
  std::vector<PollEvent> events;
  for (int round = 0; round < 3; ++round) {
    poller->waker()->wake();
    poller->waker()->wake();
    // Without a pending wake-up this wait would never return.
    ASSERT_TRUE(poller->wait(events).ok());
    EXPECT_TRUE(events.empty());
  }
}

// Issue 16: the wait cleared the pending flag before it drained the eventfd,
// so a wake() between the two was swallowed with the flag left set, and no
// later wake() wrote again: the owner slept while messages queued up (typing
// stopped reaching the shell). One thread sends and wakes in a tight loop
// while the owner waits without a deadline of its own; every message must
// arrive. The bound on each wait only turns a lost wake-up into a failure
// instead of a hang.
TEST(Poller, EveryMessageSentWithAWakeFromAnotherThreadIsSeen) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr long messages = 100'000;
#else
  constexpr long messages = 1'000'000;
#endif
  constexpr auto lost_after = std::chrono::seconds(5);
  auto poller = Poller::create();
  ASSERT_TRUE(poller.ok());
  std::mutex mutex;
  long queued = 0;  // messages sent and not taken yet
  std::thread sender([&mutex, &queued, waker = poller->waker()] {
    for (long i = 0; i < messages; ++i) {
      {
        std::lock_guard lock(mutex);
        ++queued;
      }
      waker->wake();
    }
  });
  long delivered = 0;
  std::vector<PollEvent> events;
  while (delivered < messages) {
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(poller->wait(events, lost_after).ok());
    if (std::chrono::steady_clock::now() - before >= lost_after) {
      ADD_FAILURE() << "a wake-up was lost after " << delivered << " of " << messages
                    << " messages";
      break;
    }
    std::lock_guard lock(mutex);
    delivered += queued;
    queued = 0;
  }
  sender.join();
  EXPECT_EQ(delivered, messages);
}

TEST(Poller, ReadinessIsLevelTriggeredUntilConsumed) {
  auto poller = Poller::create();
  ASSERT_TRUE(poller.ok());
  Pipe pipe;
  ASSERT_TRUE(poller->add(pipe.read_end.get(), 5, Interest::Read).ok());
  std::vector<PollEvent> events;
  ASSERT_TRUE(poller->wait(events, std::chrono::nanoseconds::zero()).ok());
  EXPECT_TRUE(events.empty());

  ASSERT_EQ(::write(pipe.write_end.get(), "ab", 2), 2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(poller->wait(events, std::chrono::seconds(5)).ok());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].token, 5u);
    EXPECT_TRUE(events[0].readable);
    EXPECT_FALSE(events[0].writable);
  }
  char buffer[2];
  ASSERT_EQ(::read(pipe.read_end.get(), buffer, 2), 2);
  ASSERT_TRUE(poller->wait(events, std::chrono::milliseconds(1)).ok());
  EXPECT_TRUE(events.empty());
}

TEST(Poller, ModifyAndRemoveChangeWhatIsReported) {
  auto poller = Poller::create();
  ASSERT_TRUE(poller.ok());
  Pipe pipe;
  std::vector<PollEvent> events;
  ASSERT_TRUE(poller->add(pipe.write_end.get(), 1, Interest::Read).ok());
  ASSERT_TRUE(poller->wait(events, std::chrono::nanoseconds::zero()).ok());
  EXPECT_TRUE(events.empty());

  ASSERT_TRUE(poller->modify(pipe.write_end.get(), 2, Interest::ReadWrite).ok());
  ASSERT_TRUE(poller->wait(events, std::chrono::seconds(5)).ok());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].token, 2u);
  EXPECT_TRUE(events[0].writable);

  ASSERT_TRUE(poller->remove(pipe.write_end.get()).ok());
  ASSERT_TRUE(poller->wait(events, std::chrono::nanoseconds::zero()).ok());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(poller->remove(pipe.write_end.get()).error().code, ENOENT);
}

TEST(Poller, RefusesTheWakersTokenAndBadDescriptors) {
  auto poller = Poller::create();
  ASSERT_TRUE(poller.ok());
  Pipe pipe;
  EXPECT_EQ(poller->add(pipe.read_end.get(), Poller::waker_token, Interest::Read).error().code,
            EINVAL);
  EXPECT_EQ(poller->add(-1, 0, Interest::Read).error().code, EBADF);
  ASSERT_TRUE(poller->add(pipe.read_end.get(), 0, Interest::Read).ok());
  EXPECT_EQ(poller->add(pipe.read_end.get(), 0, Interest::Read).error().code, EEXIST);
}

TEST(Poller, ClosedPeerIsReportedAsHangUp) {
  auto poller = Poller::create();
  ASSERT_TRUE(poller.ok());
  Pipe pipe;
  ASSERT_TRUE(poller->add(pipe.read_end.get(), 3, Interest::Read).ok());
  pipe.write_end.reset();
  std::vector<PollEvent> events;
  ASSERT_TRUE(poller->wait(events, std::chrono::seconds(5)).ok());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].hung_up);
}

}  // namespace
}  // namespace os

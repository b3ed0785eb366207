#include "terminal/event_loop/replies.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zelta::terminal {
namespace {

TEST(Replies, PendingBytesStopAtTheCapUntilWritten) {
  Replies replies;
  const std::string reply(1000, 'r');
  std::size_t added = 0;
  while (replies.add(reply)) ++added;
  EXPECT_EQ(added, max_pending_reply_bytes / reply.size());
  EXPECT_EQ(replies.dropped(), 1u);
  EXPECT_FALSE(replies.reserve(reply.size()));
  EXPECT_EQ(replies.take().size(), added);
  EXPECT_TRUE(replies.take().empty());
  // Taken is not written: the bytes still count until the child has them.
  EXPECT_FALSE(replies.add(reply));
  replies.done(2 * reply.size());
  EXPECT_TRUE(replies.reserve(reply.size()));
  EXPECT_TRUE(replies.add(reply));
  EXPECT_FALSE(replies.add(reply));
  replies.done(max_pending_reply_bytes * 2);  // never below zero
  EXPECT_EQ(replies.pending_bytes(), 0u);
}

TEST(Replies, RequestsForThePaneWaitAtMostTheCap) {
  Replies replies;
  for (int i = 0; i < max_pane_requests; ++i) ASSERT_TRUE(replies.begin_request()) << i;
  EXPECT_FALSE(replies.begin_request());
  replies.end_request();
  EXPECT_TRUE(replies.begin_request());
  for (int i = 0; i < 2 * max_pane_requests; ++i) replies.end_request();  // never below zero
  for (int i = 0; i < max_pane_requests; ++i) ASSERT_TRUE(replies.begin_request()) << i;
  EXPECT_FALSE(replies.begin_request());
}

// The listener adds on the PTY thread, which also takes and writes; the UI
// thread answers requests. Whatever the interleaving, the bounds hold and
// every byte added is taken once.
TEST(Replies, ThreadsAddingTakingAndAnsweringKeepTheBounds) {
  Replies replies;
  constexpr int rounds = 200'000;
  std::atomic<bool> adding{true};
  std::atomic<std::size_t> added_bytes{0};
  std::atomic<int> in_flight{0};
  std::atomic<bool> over{false};
  std::thread producer([&] {
    for (int i = 0; i < rounds; ++i) {
      const std::string reply(1 + i % 13, 'x');
      if (replies.add(reply)) added_bytes += reply.size();
      if (replies.begin_request()) {
        if (++in_flight > max_pane_requests) over = true;
      }
    }
    adding = false;
  });
  std::thread ui([&] {
    while (adding) {
      if (in_flight > 0) {
        --in_flight;
        replies.end_request();
      }
    }
  });
  std::size_t taken_bytes = 0;
  while (adding || replies.pending_bytes() > 0) {
    EXPECT_LE(replies.pending_bytes(), max_pending_reply_bytes);
    for (const std::string& r : replies.take()) {
      taken_bytes += r.size();
      replies.done(r.size());
    }
  }
  producer.join();
  ui.join();
  EXPECT_FALSE(over) << "more requests in flight than the cap";
  EXPECT_EQ(taken_bytes, added_bytes.load());
  EXPECT_GT(replies.dropped(), 0u);
}

}  // namespace
}  // namespace zelta::terminal

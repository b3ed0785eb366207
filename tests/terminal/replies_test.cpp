#include "terminal/event_loop/replies.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
  std::vector<std::uint64_t> places;
  for (int i = 0; i < max_pane_requests; ++i) {
    const auto place = replies.begin_request();
    ASSERT_TRUE(place) << i;
    places.push_back(*place);
  }
  EXPECT_FALSE(replies.begin_request());
  EXPECT_TRUE(replies.answer(places[3], ""));
  EXPECT_FALSE(replies.answer(places[3], ""));  // once only
  EXPECT_FALSE(replies.answer(999'999, "x"));   // a place of a replaced child's queue
  EXPECT_TRUE(replies.begin_request());
  EXPECT_FALSE(replies.begin_request());
}

// A reply keeps its query's place: what follows a query the pane answers
// waits for that answer, so a program that asks for a colour and then for
// the device attributes reads them in that order.
TEST(Replies, RepliesBehindAQueryForThePaneWaitForItsAnswer) {
  Replies replies;
  replies.add("a");
  const auto first = replies.begin_request(), second = replies.begin_request();
  ASSERT_TRUE(first && second);
  replies.add("d");
  EXPECT_EQ(replies.take(), (std::vector<std::string>{"a"}));
  replies.answer(*second, "c");
  EXPECT_TRUE(replies.take().empty());
  replies.answer(*first, "b");
  EXPECT_EQ(replies.take(), (std::vector<std::string>{"b", "c", "d"}));
  // A query let go, or answered past the cap, leaves no reply but no gap
  // that holds the others back.
  const auto let_go = replies.begin_request(), too_big = replies.begin_request();
  replies.add("e");
  EXPECT_TRUE(replies.answer(*let_go, ""));
  EXPECT_FALSE(replies.answer(*too_big, std::string(max_pending_reply_bytes, 'x')));
  EXPECT_EQ(replies.take(), (std::vector<std::string>{"e"}));
}

// The listener adds and asks for places on the PTY thread, which also takes
// and writes; the UI thread answers the places. Whatever the interleaving,
// the bounds hold, every byte added or answered is taken once, and nothing
// is left behind a place once all are answered.
TEST(Replies, ThreadsAddingTakingAndAnsweringKeepTheBoundsAndTheOrder) {
  Replies replies;
  constexpr int rounds = 200'000;
  std::atomic<bool> adding{true};
  std::atomic<std::size_t> added_bytes{0};
  std::mutex handoff;
  std::deque<std::uint64_t> asked;
  std::atomic<bool> over{false};
  std::thread producer([&] {
    for (int i = 0; i < rounds; ++i) {
      const std::string reply(1 + i % 13, 'x');
      if (replies.add(reply)) added_bytes += reply.size();
      if (const auto place = replies.begin_request()) {
        std::lock_guard lock(handoff);
        asked.push_back(*place);
        if (asked.size() > static_cast<std::size_t>(max_pane_requests)) over = true;
      }
    }
    adding = false;
  });
  std::atomic<std::size_t> answered_bytes{0};
  std::thread ui([&] {
    for (int i = 0;; ++i) {
      // Read before the queue: once the producer is done, every place it
      // asked for is already queued, so an empty queue then means the end.
      const bool more = adding;
      std::optional<std::uint64_t> place;
      {
        std::lock_guard lock(handoff);
        if (!asked.empty()) {
          place = asked.front();
          asked.pop_front();
        }
      }
      if (!place) {
        if (!more) break;
        continue;
      }
      // Answers come a byte long or not at all.
      if (replies.answer(*place, i % 3 == 0 ? "" : "c") && i % 3 != 0) ++answered_bytes;
    }
  });
  std::size_t taken_bytes = 0;
  auto drain = [&] {
    EXPECT_LE(replies.pending_bytes(), max_pending_reply_bytes);
    for (const std::string& r : replies.take()) {
      taken_bytes += r.size();
      replies.done(r.size());
    }
  };
  while (adding) drain();
  producer.join();
  ui.join();
  drain();
  EXPECT_FALSE(over) << "more requests in flight than the cap";
  EXPECT_EQ(replies.pending_bytes(), 0u);
  EXPECT_EQ(taken_bytes, added_bytes.load() + answered_bytes.load());
  EXPECT_GT(replies.dropped(), 0u);
}

// The listener (PTY thread) offers titles as fast as it can; the pane (UI
// thread) handles what reaches it, each time taking the latest that waited.
// Whatever the interleaving, at most one title is on its way at a time, and
// once both are done the pane shows the last one set.
TEST(LatestEvent, OneOnItsWayAtATimeAndThePaneEndsWithTheLast) {
  LatestEvent latest;
  constexpr int rounds = 200'000;
  static_assert(rounds % 7 != 0, "the last one is a title set");
  std::mutex channel_mutex;
  std::deque<vt::Event> channel;  // what went to the pane, not handled yet
  std::atomic<bool> offering{true};
  std::atomic<bool> over{false};
  std::thread listener([&] {
    for (int i = 1; i <= rounds; ++i) {
      vt::Event e = i % 7 == 0 ? vt::Event(vt::TitleReset{}) : vt::Event(vt::TitleSet{std::to_string(i)});
      if (!latest.offer(e)) continue;
      std::lock_guard lock(channel_mutex);
      channel.push_back(std::move(e));
      if (channel.size() > 1) over = true;
    }
    offering = false;
  });
  std::string shown;
  int handled = 0;
  while (true) {
    // Read before the channel: once the listener is done, what it sent is
    // already there, so an empty channel then means the end.
    const bool more = offering;
    std::optional<vt::Event> msg;
    {
      std::lock_guard lock(channel_mutex);
      if (!channel.empty()) {
        msg = std::move(channel.front());
        channel.pop_front();
      }
    }
    if (!msg) {
      if (!more) break;
      continue;
    }
    ++handled;
    std::optional<vt::Event> waited = latest.take();
    const vt::Event& title = waited ? *waited : *msg;
    const auto* set = std::get_if<vt::TitleSet>(&title);
    shown = set ? set->title : "reset";
  }
  listener.join();
  EXPECT_FALSE(over) << "more than one title on its way";
  EXPECT_EQ(shown, std::to_string(rounds));
  EXPECT_GT(handled, 0);
}

}  // namespace
}  // namespace zelta::terminal

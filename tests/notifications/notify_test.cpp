#include "notifications/notify.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(FormatDuration, EachRange) {
  struct Case {
    std::uint64_t secs;
    std::uint32_t nanos;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "0ms"},         {0, 250'900'000, "250ms"}, {0, 999'999'999, "999ms"}, {1, 0, "1.0s"},
      {5, 0, "5.0s"},        {40, 0, "40.0s"},          {59, 960'000'000, "60.0s"},  {65, 0, "1m05s"},
      {3599, 0, "59m59s"},   {3720, 0, "1h02m"},        {360000, 0, "100h00m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(notifications::format_duration(c.secs, c.nanos), c.text);
  }
}

TEST(FinishedCommandText, ThreeForms) {
  EXPECT_EQ(notifications::finished_command_text("make", 2, 40, 0), "✗ make — exit 2 · 40.0s");
  EXPECT_EQ(notifications::finished_command_text("make", 0, 40, 0), "✓ make — 40.0s");
  EXPECT_EQ(notifications::finished_command_text("make", std::nullopt, 0, 5'000'000), "• make — 5ms");
}

// Ids are taken on the UI thread and on the notification threads alike.
TEST(NotificationIds, UniqueAcrossThreads) {
  constexpr int threads = 8, per_thread = 2000;
  std::vector<std::vector<std::uint64_t>> taken(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) taken[t].push_back(notifications::next_notification_id());
    });
  for (auto& w : workers) w.join();
  std::set<std::uint64_t> all;
  for (const auto& ids : taken) {
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(threads * per_thread));
  EXPECT_GE(*all.begin(), 1u);
}

}  // namespace

/*
 * Checks how a duration is read from a TOML number or string, and how it converts back to
 * milliseconds and nanoseconds. Most readings pass through a real section, either notifications or
 * workspaces, so the TOML reader and the duration rules are exercised together. The 2^64 second
 * limit is also tried on duration_from_secs directly, and the accessors are tested on values built
 * by hand with secs.
 */
#include "config/schema/duration.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support.hpp"

namespace config {
namespace {

// The nanoseconds are passed on as given and not carried into the seconds, so callers keep them
// below 1'000'000'000.
constexpr Duration secs(std::uint64_t s, std::uint32_t ns = 0) { return {s, ns}; }

TEST(Duration, NumberAndTextForms) {
  struct Case {
    std::string_view value;  // as written after "min_duration = "
    Duration expected;
  };
  // A bare number, quoted or not, counts seconds. Quoted text may add a unit, a sign, and spaces
  // around the number and the unit. The fraction is scaled by the unit: "1.5h" is 1.5 × 3600 =
  // 5400 s and ".5m" is 0.5 × 60 = 30 s.
  const Case cases[] = {
      {"30", secs(30)},
      {"1.5", secs(1, 500'000'000)},
      {"0", secs(0)},
      {"-0.0", secs(0)},
      {"\"30s\"", secs(30)},
      {"\"30\"", secs(30)},
      {"\"30 secs\"", secs(30)},
      {"\"30sec\"", secs(30)},
      {"\"1.5s\"", secs(1, 500'000'000)},
      {"\"500ms\"", secs(0, 500'000'000)},
      {"\"2m\"", secs(120)},
      {"\" 2 m \"", secs(120)},
      {"\"2 mins\"", secs(120)},
      {"\"+2m\"", secs(120)},
      {"\"2min\"", secs(120)},
      {"\".5m\"", secs(30)},
      {"\"5.\"", secs(5)},
      {"\"1.5h\"", secs(5400)},
      {"\"3 hrs\"", secs(10800)},
      {"\"1hr\"", secs(3600)},
      {"\"0.1m\"", secs(6)},
      {"\"-0s\"", secs(0)},
      {"\"\u3000 7s\u00a0\"", secs(7)},  // Unicode white space is trimmed
      // 2^-10 s is exactly 976,562.5 ns, and three times it 2,929,687.5 ns:
      // halfway cases go to the even nanosecond.
      {"\"0.0009765625s\"", secs(0, 976'562)},
      {"0.0029296875", secs(0, 2'929'688)},
      {"\"0.0000000004s\"", secs(0)},
      {"\"0.9999999999s\"", secs(1)},  // rounds up into the next second
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The value is pasted in as raw TOML, which is why the string cases carry their own quotes.
    const Config config = test::read_ok("[notifications]\nmin_duration = " + std::string(c.value) + "\n");
    EXPECT_EQ(config.notifications.min_duration, c.expected);
  }
}

TEST(Duration, Refusals) {
  struct Case {
    // Owned strings, because the last row builds its text at run time and a view of that temporary
    // would dangle.
    std::string value, message;
  };
  // Messages quote the text after trimming, so three spaces are reported as "". The unit is all
  // that follows the number: "1h30m" stops at 1 and rejects "h30m", and "1e3" rejects "e3" because
  // exponents are not read in text. A negative number, or one too large for a double such as 400
  // nines, gets the short message without a hint.
  const Case cases[] = {
      {"-1", "duration must be a non-negative number of seconds"},
      {"-0.5", "duration must be a non-negative number of seconds"},
      {"nan", "duration must be a non-negative number of seconds"},
      {"inf", "duration must be a non-negative number of seconds"},
      {"true", "data did not match any variant of untagged enum Raw"},
      {"[30]", "data did not match any variant of untagged enum Raw"},
      {"{ s = 30 }", "data did not match any variant of untagged enum Raw"},
      {"1979-05-27", "data did not match any variant of untagged enum Raw"},
      {"\"1h30m\"", "bad duration unit \"h30m\" in \"1h30m\" — use ms, s, m, or h"},
      {"\"2M\"", "bad duration unit \"M\" in \"2M\" — use ms, s, m, or h"},
      {"\"10 seconds\"", "bad duration unit \"seconds\" in \"10 seconds\" — use ms, s, m, or h"},
      {"\"1e3\"", "bad duration unit \"e3\" in \"1e3\" — use ms, s, m, or h"},
      {"\"\"", "bad duration \"\" — try \"30s\", \"2m\", or \"1.5s\""},
      {"\"   \"", "bad duration \"\" — try \"30s\", \"2m\", or \"1.5s\""},
      {"\"s\"", "bad duration \"s\" — try \"30s\", \"2m\", or \"1.5s\""},
      {"\"abc\"", "bad duration \"abc\" — try \"30s\", \"2m\", or \"1.5s\""},
      {"\" 1,5s \"", "bad duration \"1,5s\" — try \"30s\", \"2m\", or \"1.5s\""},
      {"\"1_000s\"", "bad duration \"1_000s\" — try \"30s\", \"2m\", or \"1.5s\""},
      {"\"- 5s\"", "bad duration \"- 5s\" — try \"30s\", \"2m\", or \"1.5s\""},
      {"\".\"", "bad duration \".\" — try \"30s\", \"2m\", or \"1.5s\""},
      {"\"1.2.3s\"", "bad duration \"1.2.3s\" — try \"30s\", \"2m\", or \"1.5s\""},
      {"\"-1s\"", "bad duration \"-1s\""},
      {"\"" + std::string(400, '9') + "\"", "bad duration \"" + std::string(400, '9') + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(test::read_message("[notifications]\nmin_duration = " + std::string(c.value) + "\n"),
              c.message);
  }
}

TEST(Duration, EqualWhateverTheForm) {
  const auto a = test::read_ok("[notifications]\nmin_duration = \"30s\"\n");
  const auto b = test::read_ok("[notifications]\nmin_duration = 30\n");
  const auto c = test::read_ok("[notifications]\nmin_duration = 30.0\n");
  // Text, integer and float must give the same value, or two equal files would compare as
  // different.
  EXPECT_EQ(a.notifications, b.notifications);
  EXPECT_EQ(b.notifications, c.notifications);
}

TEST(Duration, HugeValuesUpTo2To64Seconds) {
  // The largest double below 2^64 is 2^64 - 2048; it must be held exactly.
  auto largest = duration_from_secs(18446744073709549568.0);
  // The result may be dereferenced only when it is ok, hence the assertion.
  ASSERT_TRUE(largest.ok());
  EXPECT_EQ(*largest, secs(18446744073709549568u));
  // 2^64 itself is the first value refused. It does not fit in 64 bits, and converting such a
  // double to an integer would be undefined behaviour.
  EXPECT_FALSE(duration_from_secs(18446744073709551616.0).ok());
  EXPECT_FALSE(duration_from_secs(1e20).ok());

  // The number and text forms meet the same limit but word it differently; the text form also
  // quotes what was written.
  EXPECT_EQ(test::read_message("[workspaces]\nstartup_timeout = 1e20\n"),
            "duration must be less than 2^64 seconds");
  EXPECT_EQ(test::read_message("[workspaces]\nstartup_timeout = \"99999999999999999999h\"\n"),
            "bad duration \"99999999999999999999h\" — must be less than 2^64 seconds");
  // Just below the limit in hours reads.
  // 5124095576030430 h is 2^64 - 3616 s; the double product is 2^64 - 4096.
  EXPECT_EQ(test::read_ok("[workspaces]\nstartup_timeout = \"5124095576030430h\"\n").workspaces.startup_timeout,
            secs(18446744073709547520u));
}

TEST(Duration, SaturatingAccessors) {
  struct Case {
    Duration d;
    // Whole milliseconds, rounded down: 1 s and 999'999'999 ns give 1999.
    std::uint64_t millis;
    std::int64_t nanos;
  };
  constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
  constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
  // Rows sit on both sides of each limit. The largest signed 64-bit nanosecond count is
  // 9'223'372'036 s plus 854'775'807 ns, so one nanosecond more must stay at the maximum instead
  // of wrapping. For milliseconds, u64_max is (u64_max / 1000) × 1000 + 615: with 615 ms the
  // result is exact, and from 616 ms on it saturates.
  const Case cases[] = {
      {secs(0), 0, 0},
      {secs(1, 999'999'999), 1999, 1'999'999'999},
      {secs(9'223'372'035), 9'223'372'035'000, 9'223'372'035'000'000'000},
      {secs(9'223'372'036, 854'775'807), 9'223'372'036'854, i64_max},
      {secs(9'223'372'036, 854'775'808), 9'223'372'036'854, i64_max},
      {secs(9'223'372'036, 854'775'806), 9'223'372'036'854, i64_max - 1},
      {secs(u64_max / 1000, 615'999'999), u64_max, i64_max},
      {secs(u64_max / 1000, 616'000'000), u64_max, i64_max},
      {secs(u64_max / 1000), (u64_max / 1000) * 1000, i64_max},
      {secs(u64_max / 1000 + 1), u64_max, i64_max},
      {secs(u64_max, 999'999'999), u64_max, i64_max},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d.secs);
    EXPECT_EQ(c.d.saturating_millis(), c.millis);
    EXPECT_EQ(c.d.saturating_chrono().count(), c.nanos);
  }
}

}  // namespace
}  // namespace config

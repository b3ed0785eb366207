#pragma once
// Spans of time in config.toml: a number of seconds (30, 1.5) or a text with
// a unit ("30s", "500ms", "2m", "1.5h").

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/schema/result.hpp"

namespace config {

// Non-negative, nanosecond resolution. `secs` may be anything up to 2^64 - 1
// as read from the file, so use the saturating accessors to compute with it.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;  // always below 1,000,000,000

  static constexpr Duration from_secs(std::uint64_t s) { return {s, 0}; }

  // Whole milliseconds, saturating at the largest u64.
  std::uint64_t saturating_millis() const;
  // For timers: nanoseconds, saturating at the largest std::chrono value.
  std::chrono::nanoseconds saturating_chrono() const;
  bool is_zero() const { return secs == 0 && nanos == 0; }

  friend bool operator==(const Duration&, const Duration&) = default;
  friend auto operator<=>(const Duration&, const Duration&) = default;
};

// Reads the text form; the error is the message for the user.
Result<Duration, std::string> parse_duration(std::string_view text);

// Reads a duration value of any TOML kind.
Result<Duration> deserialize_duration(const toml::Value& value);

// Seconds to a Duration, rounded to the nearest nanosecond (ties to even).
// Fails for negative, non-finite values and values of 2^64 seconds or more.
Result<Duration, std::string> duration_from_secs(double seconds);

}  // namespace config

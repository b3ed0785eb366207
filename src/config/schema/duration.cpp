/*
 * Turns config values into a Duration, with a double count of seconds as the common middle form.
 * deserialize_duration sends strings through parse_duration and numbers straight on; both paths
 * end in duration_from_secs, which checks the range and splits off the nanoseconds with
 * fraction_to_nanos. The saturating accessors go the other way, from a stored Duration to
 * milliseconds or a chrono value.
 */
#include "config/schema/duration.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "base/ascii.hpp"
#include "unicode/white_space.hpp"

namespace config {
namespace {

constexpr std::uint32_t nanos_per_sec = 1'000'000'000;
// 2^64, exactly representable; every double below it floors into a u64.
constexpr double secs_limit = 18446744073709551616.0;

constexpr std::string_view too_long = "duration must be less than 2^64 seconds";

// Marks where the unit starts in parse_duration; signs, points and spaces are no letters and so
// stay with the number.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Sign, digits, at most one point, at least one digit.
bool is_plain_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool digit = false;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (base::is_digit(s[i])) {
      digit = true;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // "5." and ".5" pass; an empty text, "+" and "." do not.
  return digit;
}

// The nanoseconds in a fraction in [0, 1), rounded half to even from the
// exact binary value (1e9 * frac in doubles would round twice).
std::uint64_t fraction_to_nanos(double frac) {
  if (frac == 0) return 0;
  int exp = 0;
  const double mant = std::frexp(frac, &exp);  // frac = mant * 2^exp, mant in [0.5, 1)
  // Scaling by 2^53 makes the whole mantissa an integer without loss. Times 1e9 it stays below
  // 2^83, well inside 128 bits.
  const auto m = static_cast<unsigned __int128>(std::ldexp(mant, 53));
  const int shift = 53 - exp;  // frac = m / 2^shift
  // Also keeps the shifts below within the 128-bit width.
  if (shift >= 120) return 0;  // far below half a nanosecond
  const unsigned __int128 scaled = m * nanos_per_sec;
  const unsigned __int128 q = scaled >> shift;
  const unsigned __int128 rem = scaled - (q << shift);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  std::uint64_t nanos = static_cast<std::uint64_t>(q);
  // Ties go to the even count: 1/1024 s is 976562.5 ns and gives 976562, while 3/1024 s is
  // 2929687.5 ns and gives 2929688. A fraction just below 1 can reach a full 1,000,000,000, which
  // the caller has to carry.
  if (rem > half || (rem == half && (nanos & 1) != 0)) ++nanos;
  return nanos;
}

}  // namespace

// Part milliseconds are cut off, so a Duration of 500,000 ns gives 0 here although is_zero() is
// false.
std::uint64_t Duration::saturating_millis() const {
  std::uint64_t out = 0;
  if (__builtin_mul_overflow(secs, std::uint64_t{1000}, &out) ||
      __builtin_add_overflow(out, std::uint64_t{nanos / 1'000'000}, &out))
    return std::numeric_limits<std::uint64_t>::max();
  return out;
}

std::chrono::nanoseconds Duration::saturating_chrono() const {
  using Rep = std::chrono::nanoseconds::rep;
  Rep out = 0;
  // The order matters: `secs` must be known to fit the signed Rep before it is cast, or a huge
  // count would turn negative and slip past the overflow checks. With a 64-bit Rep the limit is
  // about 292 years.
  if (secs > static_cast<std::uint64_t>(std::numeric_limits<Rep>::max()) ||
      __builtin_mul_overflow(static_cast<Rep>(secs), Rep{nanos_per_sec}, &out) ||
      __builtin_add_overflow(out, Rep{nanos}, &out))
    return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(out);
}

Result<Duration, std::string> duration_from_secs(double seconds) {
  // Written as a negated >= so that NaN, which compares false with everything, is refused too.
  if (!(seconds >= 0) || !std::isfinite(seconds))
    return Failure{std::string("duration must be a non-negative number of seconds")};
  // Must come before the cast to u64, which is undefined for a double out of range.
  if (seconds >= secs_limit) return Failure{std::string(too_long)};
  const double whole = std::floor(seconds);
  Duration out{static_cast<std::uint64_t>(whole), 0};
  const std::uint64_t nanos = fraction_to_nanos(seconds - whole);  // exact subtraction
  // Carrying keeps `nanos` below a full second: 1.9999999999 rounds to 1,000,000,000 ns and
  // becomes 2 s and 0 ns.
  if (nanos >= nanos_per_sec) {
    // Only fractions just below 1 round up; they never occur on huge values.
    if (out.secs == std::numeric_limits<std::uint64_t>::max()) return Failure{std::string(too_long)};
    ++out.secs;
  } else {
    out.nanos = static_cast<std::uint32_t>(nanos);
  }
  return out;
}

Result<Duration, std::string> parse_duration(std::string_view text) {
  const std::string_view trimmed = unicode::trim_white_space(text);
  std::size_t split = 0;
  while (split < trimmed.size() && !is_ascii_letter(trimmed[split])) ++split;
  // Trimmed again because space may stand between number and unit: "1.5 h" splits into "1.5" and
  // "h" and gives 5400 seconds. An exponent is not understood: "1e3" splits into "1" and the
  // unknown unit "e3".
  const std::string_view number = unicode::trim_white_space(trimmed.substr(0, split));
  const std::string_view unit = unicode::trim_white_space(trimmed.substr(split));

  // strtod stops quietly at the first character it cannot use, so without this check "1.2.3" would
  // be read as 1.2.
  if (!is_plain_number(number))
    return Failure{fmt::format("bad duration \"{}\" — try \"30s\", \"2m\", or \"1.5s\"", trimmed)};
  // strtod takes the same plain form; copy for its terminator. The C locale
  // is in force (nothing calls setlocale), so the point is '.'.
  const std::string digits(number);
  const double value = std::strtod(digits.c_str(), nullptr);
  // A minus sign passes the form check and is refused here, as is a run of digits too long for a
  // double, which strtod returns as infinity.
  if (value < 0 || !std::isfinite(value)) return Failure{fmt::format("bad duration \"{}\"", trimmed)};

  // Without a unit, or with one for seconds, the value stands as it is, hence the empty first
  // branch.
  double seconds = value;
  if (unit.empty() || unit == "s" || unit == "sec" || unit == "secs") {
  } else if (unit == "ms") {
    seconds = value / 1000;
  } else if (unit == "m" || unit == "min" || unit == "mins") {
    seconds = value * 60;
  } else if (unit == "h" || unit == "hr" || unit == "hrs") {
    seconds = value * 3600;
  } else {
    return Failure{fmt::format("bad duration unit \"{}\" in \"{}\" — use ms, s, m, or h", unit, trimmed)};
  }
  auto out = duration_from_secs(seconds);
  // The value is finite and not negative by now, so only its size can fail, including a product
  // that overflowed to infinity; that is why the inner message is replaced.
  if (!out) return Failure{fmt::format("bad duration \"{}\" — must be less than 2^64 seconds", trimmed)};
  return out;
}

Result<Duration> deserialize_duration(const toml::Value& value) {
  double seconds = 0;
  switch (value.kind) {
    case toml::Kind::String: {
      auto parsed = parse_duration(value.text);
      if (!parsed) return Failure{ReadError{parsed.error(), value.pos}};
      return *parsed;
    }
    case toml::Kind::Integer:
      // Integers beyond 2^53 may round to a neighbouring double.
      seconds = static_cast<double>(value.integer);
      break;
    case toml::Kind::Float:
      seconds = value.number;
      break;
    default:
      return Failure{ReadError{"data did not match any variant of untagged enum Raw", value.pos}};
  }
  // Negative numbers, and the infinities and NaN a Float may hold, are refused here.
  auto out = duration_from_secs(seconds);
  if (!out) return Failure{ReadError{out.error(), value.pos}};
  return *out;
}

}  // namespace config

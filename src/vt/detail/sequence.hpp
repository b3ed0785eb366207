#pragma once
// A parsed control sequence as the parser hands it to the terminal.

#include <array>
#include <cstdint>

namespace vt {

// DEC STD 070 asks for at least 16 parameters; 32 leaves room for long SGR
// strings with colon sub-parameters. Parameters past the cap are dropped.
inline constexpr std::size_t max_params = 32;
// Larger values are clamped: no screen is this big, and it keeps arithmetic
// on parameters far from overflow.
inline constexpr std::uint16_t max_param_value = 65'535;
// Two intermediates cover every sequence in use (e.g. "CSI ? 2026 $ p");
// a sequence with more is ignored.
inline constexpr std::size_t max_intermediates = 2;

namespace detail {

struct Params {
  std::array<std::uint16_t, max_params> values{};
  // Set when the value followed a ':' (a sub-parameter of the one before).
  std::array<bool, max_params> sub{};
  std::uint8_t count = 0;

  // Value i, or `fallback` when absent or 0 (the usual "default 1" rule).
  int at_least(std::size_t i, int fallback) const {
    return i < count && values[i] != 0 ? values[i] : fallback;
  }
  int get(std::size_t i, int fallback) const { return i < count ? values[i] : fallback; }
};

struct Sequence {
  Params params;
  std::array<std::uint8_t, max_intermediates> intermediates{};
  std::uint8_t intermediate_count = 0;
  std::uint8_t private_marker = 0;  // '?', '>', '<' or '=' before the parameters
  std::uint8_t final = 0;

  std::uint8_t intermediate() const { return intermediate_count ? intermediates[0] : 0; }
};

}  // namespace detail
}  // namespace vt

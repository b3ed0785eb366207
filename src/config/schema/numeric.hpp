#pragma once
// Turning numbers kept as read (NaN, infinities, 2^63 - 1) into numbers that
// are safe to draw with, allocate by or cast. Config readers never clamp;
// the places that use a value do, through these.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace config {

// `v` limited to [lo, hi]; NaN becomes `fallback`.
inline float clamp_finite(float v, float lo, float hi, float fallback) {
  if (std::isnan(v)) return fallback;
  return v < lo ? lo : (v > hi ? hi : v);
}

// Rounds to the nearest integer of type I; NaN is 0, values beyond the
// range of I saturate (a plain cast would be undefined behaviour).
template <std::integral I>
I saturating_round(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(v);
  // The bounds as doubles: min is a power of two (exact), max + 1 likewise.
  constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
  constexpr double hi_excl = static_cast<double>(std::numeric_limits<I>::max() / 2 + 1) * 2.0;
  if (r < lo) return std::numeric_limits<I>::min();
  if (r >= hi_excl) return std::numeric_limits<I>::max();
  return static_cast<I>(r);
}

// a * b, or the largest u64 when the product does not fit.
inline std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::numeric_limits<std::uint64_t>::max();
  return out;
}

}  // namespace config

#pragma once
// Scale figures from the compositor, which are outside input: a fractional
// scale in 120ths, an output's whole-number scale. Pure functions.

#include <cstdint>

#include "ui/geometry.hpp"

namespace ui::wl {

// Past these, text and buffers stop making sense (a 32767-pixel surface at
// scale 8 is already beyond what a GPU image holds).
inline constexpr float min_scale = 0.25f;
inline constexpr float max_scale = 8;

// The scale a wp_fractional_scale_v1 announces (120ths), within bounds.
float fractional_scale(std::uint32_t scale_120);
// An output's scale, within bounds.
std::int32_t clamp_output_scale(std::int32_t scale);

// The buffer for a surface of `logical` size at `scale`: each side rounded
// half away from zero, as the fractional-scale protocol asks, and at least
// one pixel.
struct BufferSize {
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const BufferSize&, const BufferSize&) = default;
};
BufferSize buffer_size(Size logical, float scale);

}  // namespace ui::wl

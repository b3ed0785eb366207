#pragma once
// Scale figures from the compositor, which are outside input: a fractional
// scale in 120ths, an output's whole-number scale. Pure functions.

#include <cstdint>
#include <optional>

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

// An output's size in the compositor's logical space, which is what a
// window on it can fill: xdg-output's logical size when it gave one (it
// alone knows a fractional scale), else the current mode turned by the
// output's transform (a quarter turn swaps the sides) and divided by its
// whole-number scale. None while the output has no mode.
struct OutputFigures {
  std::int32_t mode_width = 0, mode_height = 0;
  std::int32_t transform = 0;  // WL_OUTPUT_TRANSFORM_*: odd values turn by a quarter
  std::int32_t scale = 1;
  std::int32_t logical_width = 0, logical_height = 0;  // 0: not given
};
std::optional<Size> output_logical_size(const OutputFigures& output);

}  // namespace ui::wl

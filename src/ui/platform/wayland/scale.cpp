/*
 * Turns the compositor's scale and size figures into bounded ones, so that callers get no zero or
 * endless side from a bad scale.
 */
#include "ui/platform/wayland/scale.hpp"

#include <algorithm>
#include <cmath>

namespace ui::wl {

float fractional_scale(std::uint32_t scale_120) {
  return std::clamp(static_cast<float>(scale_120) / 120.0f, min_scale, max_scale);
}

std::int32_t clamp_output_scale(std::int32_t scale) {
  return std::clamp(scale, std::int32_t{1}, static_cast<std::int32_t>(max_scale));
}

BufferSize buffer_size(Size logical, float scale) {
  auto side = [&](float v) {
    const float px = std::round(v * scale);
    // NaN, infinity and sides below one pixel become 1; the cap comes before the cast, as an
    // out-of-range float to integer conversion is undefined.
    return std::isfinite(px) && px >= 1 ? static_cast<std::uint32_t>(std::min(px, 65535.0f)) : 1u;
  };
  return {side(logical.width), side(logical.height)};
}

std::optional<Size> output_logical_size(const OutputFigures& o) {
  if (o.logical_width > 0 && o.logical_height > 0)
    return Size{static_cast<float>(o.logical_width), static_cast<float>(o.logical_height)};
  if (o.mode_width <= 0 || o.mode_height <= 0) return std::nullopt;
  // A 3840x2160 mode with transform 1 and scale 2 gives 1080x1920.
  const bool quarter_turn = (o.transform & 1) != 0;
  const float scale = static_cast<float>(clamp_output_scale(o.scale));
  const float w = static_cast<float>(quarter_turn ? o.mode_height : o.mode_width);
  const float h = static_cast<float>(quarter_turn ? o.mode_width : o.mode_height);
  return Size{w / scale, h / scale};
}

}  // namespace ui::wl

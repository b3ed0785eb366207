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
    return std::isfinite(px) && px >= 1 ? static_cast<std::uint32_t>(std::min(px, 65535.0f)) : 1u;
  };
  return {side(logical.width), side(logical.height)};
}

}  // namespace ui::wl

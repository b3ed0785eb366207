#include "ui/color.hpp"

#include <algorithm>
#include <cmath>

namespace ui {

float relative_luminance(Hsla c) {
  const Rgba rgb = to_rgba(c);
  auto linear = [](float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
  };
  return 0.2126f * linear(rgb.r) + 0.7152f * linear(rgb.g) + 0.0722f * linear(rgb.b);
}

float contrast_ratio(Hsla a, Hsla b) {
  const float la = relative_luminance(a), lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Hsla legible(Hsla text, Hsla surface, float min_ratio) {
  if (contrast_ratio(text, surface) >= min_ratio) return text;
  const Hsla black{0, 0, 0, 1}, white{0, 0, 1, 1};
  const Hsla toward = contrast_ratio(black, surface) >= contrast_ratio(white, surface) ? black : white;
  // The ratio grows steadily as the text moves toward the end the surface
  // is furthest from: the least move that reaches it, by halving.
  float lo = 0, hi = 1;
  for (int i = 0; i < 16; ++i) {
    const float mid = (lo + hi) / 2;
    (contrast_ratio(blend(text, toward, mid), surface) >= min_ratio ? hi : lo) = mid;
  }
  return blend(text, toward, hi);
}

}  // namespace ui

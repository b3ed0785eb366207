#pragma once
// Colours. Everything the UI paints is HSLA: four floats from 0 to 1, the hue
// as a fraction of a turn. RGB forms exist for parsing and for the GPU.

#include <cstdint>

namespace ui {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct Hsla {
  float h = 0, s = 0, l = 0, a = 1;
  friend bool operator==(const Hsla&, const Hsla&) = default;

  Hsla with_alpha(float alpha) const { return {h, s, l, alpha}; }
};

inline Hsla to_hsla(Rgba c) {
  const float max = c.r > c.g ? (c.r > c.b ? c.r : c.b) : (c.g > c.b ? c.g : c.b);
  const float min = c.r < c.g ? (c.r < c.b ? c.r : c.b) : (c.g < c.b ? c.g : c.b);
  const float l = (max + min) / 2;
  if (max == min) return {0, 0, l, c.a};
  const float d = max - min;
  const float s = l > 0.5f ? d / (2 - max - min) : d / (max + min);
  float h;
  if (max == c.r)
    h = (c.g - c.b) / d + (c.g < c.b ? 6 : 0);
  else if (max == c.g)
    h = (c.b - c.r) / d + 2;
  else
    h = (c.r - c.g) / d + 4;
  return {h / 6, s, l, c.a};
}

inline Rgba to_rgba(Hsla c) {
  if (c.s == 0) return {c.l, c.l, c.l, c.a};
  const float q = c.l < 0.5f ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
  const float p = 2 * c.l - q;
  auto channel = [p, q](float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 1.0f / 2) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
  };
  return {channel(c.h + 1.0f / 3), channel(c.h), channel(c.h - 1.0f / 3), c.a};
}

// 0xRRGGBB, opaque.
inline Hsla rgb(std::uint32_t hex) {
  return to_hsla({((hex >> 16) & 0xff) / 255.0f, ((hex >> 8) & 0xff) / 255.0f,
                  (hex & 0xff) / 255.0f, 1});
}

// 0xRRGGBBAA.
inline Hsla rgba(std::uint32_t hex) {
  return to_hsla({((hex >> 24) & 0xff) / 255.0f, ((hex >> 16) & 0xff) / 255.0f,
                  ((hex >> 8) & 0xff) / 255.0f, (hex & 0xff) / 255.0f});
}

// X moved p of the way toward Y, per RGB channel (both clamped to 0..1
// first), with X's alpha: the one mixing rule of the chrome and the drawer.
inline Hsla blend(Hsla x, Hsla y, float p) {
  const Rgba a = to_rgba(x), b = to_rgba(y);
  auto mix = [p](float u, float v) {
    u = u < 0 ? 0 : u > 1 ? 1 : u;
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    return u + (v - u) * p;
  };
  return to_hsla({mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), x.a});
}

// WCAG 2 relative luminance of the colour's RGB (alpha ignored): 0 for
// black, 1 for white.
float relative_luminance(Hsla c);

// How far apart two colours' lightnesses look, from 1 (the same) to 21
// (black on white): relative luminance of the sRGB channels, the ratio of
// the lighter to the darker plus a flare term. Alpha is ignored.
float contrast_ratio(Hsla a, Hsla b);

// `text` if it stands out from `surface` by `min_ratio`, else text moved
// toward black or toward white, whichever the surface stands out from
// more, just as far as it takes (all the way when even that falls short).
// Colours derived by blending toward a theme's background read well on a
// dark theme and vanish on a light one, where the chrome's surfaces are
// darker than the text blended toward them.
Hsla legible(Hsla text, Hsla surface, float min_ratio);

}  // namespace ui

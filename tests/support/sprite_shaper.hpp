#pragma once
// A shaper for view tests that paints one sprite per visible character in
// its run's colour, so the scene says which colour each glyph took and
// where; and what a glyph is painted on, so a test can measure how far
// the text it draws stands out from the surface under it.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "ui/color.hpp"
#include "ui/scene.hpp"
#include "ui/text_shaper.hpp"

namespace zelta::test {

// Every character advances half an em (7 px at 14 px); glyph sprites are
// one advance wide and the line's height tall, tinted with the run colour.
class SpriteShaper final : public ui::TextShaper {
 public:
  std::shared_ptr<const ui::ShapedLine> shape_line(std::string_view text, float font_size,
                                                   std::span<const ui::TextRun> runs) override {
    ++shaped;
    return fixed_.shape_line(text, font_size, runs);
  }
  void paint_glyphs(const ui::ShapedLine& line, std::size_t begin, std::size_t end, ui::Point origin, float,
                    const ui::ContentMask& mask, float, ui::Scene& scene) override {
    const float x0 = origin.x - line.x_for_index(begin);
    for (std::size_t g = 0; g < line.glyphs.size(); ++g) {
      const ui::ShapedGlyph& glyph = line.glyphs[g];
      if (glyph.index < begin || glyph.index >= end || line.text[glyph.index] == ' ') continue;
      const float next = g + 1 < line.glyphs.size() ? line.glyphs[g + 1].x : line.width;
      ui::MonochromeSprite s;
      s.bounds = {{x0 + glyph.x, origin.y - line.ascent}, {next - glyph.x, line.ascent + line.descent}};
      s.mask = mask;
      s.color = run_color(line, glyph.index);
      scene.insert(s);
    }
  }
  // No image_tile(): like a full atlas; pictures draw from their own textures.
  int shaped = 0;

 private:
  static ui::Hsla run_color(const ui::ShapedLine& line, std::size_t index) {
    std::size_t at = 0;
    for (const ui::TextRun& run : line.runs) {
      at += run.length;
      if (index < at) return run.color;
    }
    return line.runs.empty() ? ui::Hsla{} : line.runs.back().color;
  }
  ui::FixedTextShaper fixed_;
};

inline bool contains(ui::Bounds b, ui::Point p) {
  return p.x >= b.origin.x && p.x < b.origin.x + b.size.width && p.y >= b.origin.y &&
         p.y < b.origin.y + b.size.height;
}

inline ui::Point centre(ui::Bounds b) { return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}; }

// The colour under the sprite's centre: every fill painted before it there
// laid over the one below at its alpha, from black up (corners and borders
// not told apart).
inline ui::Hsla ground_under(const ui::Scene& scene, const ui::MonochromeSprite& sprite) {
  const ui::Point at = centre(sprite.bounds);
  ui::Hsla ground{0, 0, 0, 1};
  for (const ui::Quad& q : scene.quads)
    if (q.order < sprite.order && q.background.a > 0 && contains(q.bounds, at) && contains(q.mask.bounds, at))
      ground = ui::blend(ground, q.background, std::min(q.background.a, 1.0f)).with_alpha(1);
  return ground;
}

// Whether a fill painted later covers the sprite's centre whole.
inline bool covered(const ui::Scene& scene, const ui::MonochromeSprite& sprite) {
  const ui::Point at = centre(sprite.bounds);
  return std::any_of(scene.quads.begin(), scene.quads.end(), [&](const ui::Quad& q) {
    return q.order > sprite.order && q.background.a >= 1 && contains(q.bounds, at) && contains(q.mask.bounds, at);
  });
}

// The least contrast ratio of the glyphs shown with their centres in
// `area` against what each is painted on; none when no glyph is there.
inline std::optional<float> least_contrast(const ui::Scene& scene, ui::Bounds area) {
  std::optional<float> least;
  for (const ui::MonochromeSprite& s : scene.monochrome_sprites) {
    if (!contains(area, centre(s.bounds)) || covered(scene, s)) continue;
    const float ratio = ui::contrast_ratio(s.color, ground_under(scene, s));
    least = std::min(least.value_or(ratio), ratio);
  }
  return least;
}

}  // namespace zelta::test

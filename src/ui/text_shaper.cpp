/*
 * Shapes text without a font by walking its UTF-8 bytes once, with one caret and one glyph per
 * character at evenly spaced x.
 */
#include "ui/text_shaper.hpp"

namespace ui {

std::shared_ptr<const ShapedLine> FixedTextShaper::shape_line(std::string_view text, float font_size,
                                                              std::span<const TextRun> runs) {
  auto line = std::make_shared<ShapedLine>();
  line->text = std::string(text);
  line->font_size = font_size;
  line->ascent = font_size * 0.8f;
  line->descent = font_size * 0.2f;
  line->runs.assign(runs.begin(), runs.end());
  const float advance = font_size * advance_em_;
  float x = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so 2 bytes.
    const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : 4;
    line->carets.push_back({i, x});
    ShapedGlyph g;
    g.x = x;
    g.index = i;
    line->glyphs.push_back(g);
    x += advance;
    i += n;
  }
  line->width = x;
  // The closing caret marks the end; empty text gets just this one, at 0.
  line->carets.push_back({text.size(), x});
  return line;
}

}  // namespace ui

#pragma once
// One glyph to pixels with FreeType: coverage for outline glyphs, RGBA for
// colour ones, with synthetic bold and slant applied and bitmap strikes
// (colour emoji) scaled to the size asked for.

#include <cstdint>
#include <vector>

#include "ui/text/font_id.hpp"

namespace ui::detail {

struct Face;
struct ResolvedFont;

struct RasterImage {
  std::vector<std::uint8_t> pixels;  // one byte per pixel, or RGBA premultiplied when color
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int left = 0;  // from the pen position, device pixels
  int top = 0;   // above the baseline
  bool color = false;
};

// `subpixel_x` is a fraction of a device pixel from 0 to 1.
RasterImage rasterize_glyph(Face& face, const ResolvedFont& font, GlyphId glyph, float ppem,
                            float subpixel_x);

}  // namespace ui::detail

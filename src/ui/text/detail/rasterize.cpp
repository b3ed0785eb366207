/*
 * Turns one glyph of a face into a tightly packed pixel image, either one coverage byte or four
 * premultiplied colour bytes per pixel. The FreeType face is first brought to the wanted size:
 * scalable faces are set to it directly, others use their nearest suitable strike. The glyph is
 * then loaded, altered while still an outline, rendered, copied out of FreeType's slot and, for a
 * strike of another size, resampled. The size last set is remembered in the Face, so calls that
 * share a face depend on each other's state.
 */
#include "ui/text/detail/rasterize.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>

#include "ui/text/detail/face_store.hpp"

namespace ui::detail {
namespace {

// The slant FreeType's own synthesis uses: about 12 degrees.
constexpr FT_Fixed oblique_shear = 0x0366A;

// Picks the bitmap strike for a size: the smallest at least as large (a
// downscale keeps detail), else the largest.
int best_strike(FT_Face ft, float ppem) {
  // Index 0 is taken unseen, so the caller must have checked that the face has a strike. With
  // strikes of 20, 40 and 109 pixels, a ppem of 30 picks 40, and 128 picks 109.
  int best = 0;
  for (int i = 1; i < ft->num_fixed_sizes; ++i) {
    const float have = ft->available_sizes[i].y_ppem / 64.0f;
    const float best_have = ft->available_sizes[best].y_ppem / 64.0f;
    const bool fits = have >= ppem;
    const bool best_fits = best_have >= ppem;
    if ((fits && (!best_fits || have < best_have)) || (!fits && !best_fits && have > best_have)) best = i;
  }
  return best;
}

// Area-averaging resize, for colour strikes drawn smaller (or larger) than
// their bitmaps.
RasterImage resize(const RasterImage& src, float scale) {
  RasterImage out;
  out.color = src.color;
  out.width = std::max(1u, static_cast<std::uint32_t>(std::lround(src.width * scale)));
  out.height = std::max(1u, static_cast<std::uint32_t>(std::lround(src.height * scale)));
  out.left = static_cast<int>(std::lround(src.left * scale));
  out.top = static_cast<int>(std::lround(src.top * scale));
  const std::uint32_t channels = src.color ? 4 : 1;
  out.pixels.assign(std::size_t{out.width} * out.height * channels, 0);
  // The step comes from the rounded output size, not from the scale, so the output spans the
  // source exactly. A width of 3 at scale 0.5 rounds to 2 and gives a step of 1.5: the first
  // output pixel takes source pixel 0 with weight 1 and pixel 1 with weight 0.5.
  const float sx = static_cast<float>(src.width) / out.width;
  const float sy = static_cast<float>(src.height) / out.height;
  for (std::uint32_t y = 0; y < out.height; ++y) {
    // The upper bound is clamped because float rounding could otherwise carry the loops below past
    // the last source row.
    const float y0 = y * sy, y1 = std::min((y + 1) * sy, static_cast<float>(src.height));
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const float x0 = x * sx, x1 = std::min((x + 1) * sx, static_cast<float>(src.width));
      float sum[4] = {0, 0, 0, 0};
      float area = 0;
      for (auto iy = static_cast<std::uint32_t>(y0); iy < y1; ++iy) {
        const float wy = std::min(y1, iy + 1.0f) - std::max(y0, static_cast<float>(iy));
        for (auto ix = static_cast<std::uint32_t>(x0); ix < x1; ++ix) {
          const float w = wy * (std::min(x1, ix + 1.0f) - std::max(x0, static_cast<float>(ix)));
          const std::uint8_t* p = &src.pixels[(std::size_t{iy} * src.width + ix) * channels];
          for (std::uint32_t c = 0; c < channels; ++c) sum[c] += w * p[c];
          area += w;
        }
      }
      std::uint8_t* q = &out.pixels[(std::size_t{y} * out.width + x) * channels];
      for (std::uint32_t c = 0; c < channels; ++c)
        q[c] = static_cast<std::uint8_t>(std::clamp(std::lround(area > 0 ? sum[c] / area : 0), 0L, 255L));
    }
  }
  return out;
}

bool copy_bitmap(FT_Library library, const FT_Bitmap& bitmap, RasterImage& out) {
  out.width = bitmap.width;
  out.height = bitmap.rows;
  switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_GRAY:
      out.pixels.resize(std::size_t{out.width} * out.height);
      // Rows are copied one at a time because FreeType's pitch may differ from the width; the
      // signed cast keeps the offset right for a negative pitch.
      for (std::uint32_t y = 0; y < out.height; ++y)
        std::copy_n(bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch, out.width,
                    &out.pixels[std::size_t{y} * out.width]);
      return true;
    case FT_PIXEL_MODE_BGRA:
      // FreeType gives premultiplied BGRA; the atlas holds premultiplied RGBA.
      out.color = true;
      out.pixels.resize(std::size_t{out.width} * out.height * 4);
      for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint8_t* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        for (std::uint32_t x = 0; x < out.width; ++x) {
          std::uint8_t* q = &out.pixels[(std::size_t{y} * out.width + x) * 4];
          q[0] = row[x * 4 + 2];
          q[1] = row[x * 4 + 1];
          q[2] = row[x * 4 + 0];
          q[3] = row[x * 4 + 3];
        }
      }
      return true;
    case FT_PIXEL_MODE_MONO:
    case FT_PIXEL_MODE_GRAY2:
    case FT_PIXEL_MODE_GRAY4: {
      FT_Bitmap gray;
      FT_Bitmap_Init(&gray);
      if (FT_Bitmap_Convert(library, &bitmap, &gray, 1) != 0) return false;
      // Converted pixels hold grey levels from 0 to levels - 1, stretched here to 0 to 255: with
      // 16 levels, 7 becomes 7 * 255 / 15 = 119.
      const int levels = std::max(2, static_cast<int>(gray.num_grays));
      out.pixels.resize(std::size_t{out.width} * out.height);
      for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x)
          out.pixels[std::size_t{y} * out.width + x] = static_cast<std::uint8_t>(
              gray.buffer[static_cast<std::ptrdiff_t>(y) * gray.pitch + x] * 255 / (levels - 1));
      FT_Bitmap_Done(library, &gray);
      return true;
    }
    default:
      return false;  // LCD modes are never asked for
  }
}

}  // namespace

RasterImage rasterize_glyph(Face& face, const ResolvedFont& font, GlyphId glyph, float ppem,
                            float subpixel_x) {
  FT_Face ft = face.ft;
  float strike_scale = 1;
  if (FT_IS_SCALABLE(ft)) {
    // The size stays set on the FT_Face between calls, so a run of glyphs at one ppem sets it
    // once.
    if (face.ppem != ppem) {
      if (FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(std::lround(ppem * 64)), 72, 72) != 0) return {};
      face.ppem = ppem;
    }
  } else if (ft->num_fixed_sizes > 0) {
    const int strike = best_strike(ft, ppem);
    if (FT_Select_Size(ft, strike) != 0) return {};
    face.ppem = -1;  // a strike, not a scalable size: set again next time
    // A 109 pixel strike drawn at 54.5 ppem gives 0.5.
    strike_scale = ppem / (ft->available_sizes[strike].y_ppem / 64.0f);
  } else {
    return {};
  }

  // Light hinting snaps only vertically, which keeps the shaper's unhinted
  // advances and the subpixel x offsets meaningful.
  FT_Int32 flags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT;
  if (face.color) flags |= FT_LOAD_COLOR;
  if (FT_Load_Glyph(ft, glyph, flags) != 0) return {};
  FT_GlyphSlot slot = ft->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // Bold, slant and the subpixel shift work on outline points, so they must come before
    // rendering; glyphs that load as bitmaps get none of them.
    if (font.embolden) {
      // A 1/24 em stroke, like FreeType's own synthetic bold.
      const FT_Pos strength = FT_MulFix(ft->units_per_EM, ft->size->metrics.y_scale) / 24;
      FT_Outline_Embolden(&slot->outline, strength);
    }
    if (font.oblique) {
      FT_Matrix shear{0x10000, oblique_shear, 0, 0x10000};
      FT_Outline_Transform(&slot->outline, &shear);
    }
    FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround(subpixel_x * 64)), 0);
  }
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return {};

  RasterImage image;
  image.left = slot->bitmap_left;
  image.top = slot->bitmap_top;
  // A blank glyph such as a space ends here with an empty image, the same result as a failure.
  if (slot->bitmap.width == 0 || slot->bitmap.rows == 0 || !copy_bitmap(ft->glyph->library, slot->bitmap, image))
    return {};
  // Resizing also scales left and top, which are still in strike pixels until then.
  if (strike_scale != 1) image = resize(image, strike_scale);
  return image;
}

}  // namespace ui::detail

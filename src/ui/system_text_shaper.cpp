/*
 * Paints shaped text and images as sprites whose tiles live in the text system's atlases; shaping
 * is passed straight on to the text system. Glyph positions go from logical to device pixels for
 * snapping, then back for the scene. A failed insertion only raises a flag for that atlas, and
 * finish_frame() acts on the flags, so it must follow the frame's last paint_glyphs() or
 * image_tile() call.
 */
#include "ui/system_text_shaper.hpp"

#include <cmath>

#include "base/check.hpp"
#include "ui/app.hpp"
#include "ui/image.hpp"

namespace ui {

SystemTextShaper::SystemTextShaper(std::shared_ptr<TextSystem> text_system)
    : text_system_(std::move(text_system)) {
  base::check(text_system_ != nullptr, "a system text shaper needs a text system");
}

std::shared_ptr<const ShapedLine> SystemTextShaper::shape_line(std::string_view text, float font_size,
                                                               std::span<const TextRun> runs) {
  return text_system_->shape_line(text, font_size, runs);
}

std::shared_ptr<const ShapedLine> SystemTextShaper::shape_line_uncached(std::string_view text, float font_size,
                                                                        std::vector<TextRun>&& runs) {
  return text_system_->shape_line_uncached(text, font_size, std::move(runs));
}

void SystemTextShaper::paint_glyphs(const ShapedLine& line, std::size_t begin, std::size_t end, Point origin,
                                    float scale_factor, const ContentMask& mask, float opacity, Scene& scene) {
  if (begin >= end || opacity <= 0) return;
  // A row wholly above or below the mask draws nothing: spare rasterising it.
  const float reach = line.font_size;
  // One font size of slack on both sides allows for glyphs that reach past the ascent or descent:
  // at size 14 and descent 4, a row with its baseline at 100 is skipped once the mask's top is 118
  // or more.
  if (origin.y - line.ascent - reach >= mask.bounds.bottom() || origin.y + line.descent + reach <= mask.bounds.top())
    return;
  // Subtracted below so that a slice starting mid-line is painted from origin.x.
  const float start_x = line.x_for_index(begin);
  for (const ShapedGlyph& g : line.glyphs) {
    if (g.index < begin || g.index >= end) continue;
    const float pen_x = origin.x + g.x - start_x;
    const float pen_y = origin.y + g.y;
    const float device_x = pen_x * scale_factor;
    // Emoji are placed on whole device pixels, so one variant serves them all.
    RenderGlyphParams params{g.font, g.id, line.font_size, scale_factor,
                             g.is_emoji ? std::uint8_t{0} : subpixel_variant(device_x)};
    const auto sprite = text_system_->rasterize_glyph(params);
    if (!sprite) {
      (g.is_emoji ? polychrome_full_ : monochrome_full_) = true;
      continue;
    }
    if (sprite->empty()) continue;
    // The baseline sits on a device pixel row; x keeps its quarter pixel.
    const float x = (g.is_emoji ? std::round(device_x) : subpixel_origin(device_x)) + static_cast<float>(sprite->left);
    const float y = std::round(pen_y * scale_factor) + static_cast<float>(sprite->top);
    Bounds bounds{{x / scale_factor, y / scale_factor},
                  {static_cast<float>(sprite->width) / scale_factor, static_cast<float>(sprite->height) / scale_factor}};
    if (g.is_emoji && g.max_width > 0 && bounds.size.width > g.max_width) {
      // Shrinks an over-wide emoji evenly and keeps its vertical centre: 20 by 20 with a limit of
      // 16 gives k = 0.8, a size of 16 by 16 and a top 2 lower. The origin is set first because it
      // needs the old height.
      const float k = g.max_width / bounds.size.width;
      bounds.origin = {pen_x, bounds.origin.y + bounds.size.height * (1 - k) / 2};
      bounds.size = {g.max_width, bounds.size.height * k};
    }
    if (bounds.right() <= mask.bounds.left() || bounds.left() >= mask.bounds.right() ||
        bounds.bottom() <= mask.bounds.top() || bounds.top() >= mask.bounds.bottom())
      continue;
    if (g.is_emoji) {
      PolychromeSprite s;
      s.bounds = bounds;
      s.mask = mask;
      s.opacity = opacity;
      s.tile = sprite->tile;
      scene.insert(s);
    } else {
      MonochromeSprite s;
      s.bounds = bounds;
      s.mask = mask;
      // A glyph whose run index is out of range is painted in black.
      Hsla color = g.run < line.runs.size() ? line.runs[g.run].color : Hsla{0, 0, 0, 1};
      s.color = color.with_alpha(color.a * opacity);
      s.tile = sprite->tile;
      scene.insert(s);
    }
  }
}

std::optional<AtlasTile> SystemTextShaper::image_tile(const Image& image) {
  auto it = images_.find(image.id());
  // An entry from before the last clear falls through, to be overwritten with a new tile below.
  if (it != images_.end() && it->second.generation == polychrome_generation_) return it->second.tile;
  Atlas& atlas = text_system_->atlas(AtlasKind::Polychrome);
  // Larger than a page may be: never fits, and is no reason to clear.
  if (image.width() > atlas.max_tile_size() || image.height() > atlas.max_tile_size()) return std::nullopt;
  const auto tile = atlas.insert(image.width(), image.height(), image.pixels(), std::size_t{image.width()} * 4);
  if (!tile) {
    polychrome_full_ = true;
    return std::nullopt;
  }
  images_[image.id()] = {polychrome_generation_, *tile, image.weak_from_this()};
  return tile;
}

void SystemTextShaper::finish_frame() {
  text_system_->finish_frame();
  overflowed_ = monochrome_full_ || polychrome_full_;
  // Two overflowing frames in a row give one callback; the second still clears its atlases, and a
  // frame that fits re-arms the callback.
  if (!overflowed_) {
    retried_ = false;
  } else if (!retried_) {
    retried_ = true;
    // Runs before the clears below, so a callback that painted at once would use tiles about to
    // go.
    if (on_overflow_) on_overflow_();
  }
  if (monochrome_full_) text_system_->clear_atlas(AtlasKind::Monochrome);
  if (polychrome_full_) {
    text_system_->clear_atlas(AtlasKind::Polychrome);
    // Makes every cached image tile stale, so the erase below empties the map.
    ++polychrome_generation_;
  }
  monochrome_full_ = polychrome_full_ = false;
  // An id is never reused: the entry of a released image would only take room.
  std::erase_if(images_, [this](const auto& entry) {
    return entry.second.image.expired() || entry.second.generation != polychrome_generation_;
  });
}

SystemTextShaper& use_text_system(App& app, std::shared_ptr<TextSystem> text_system) {
  auto shaper = std::make_unique<SystemTextShaper>(std::move(text_system));
  // Taken before the move; the object stays put when its unique_ptr changes hands.
  SystemTextShaper& ref = *shaper;
  ref.set_on_overflow([&app] {
    for (const AnyWindowHandle& h : app.windows())
      if (Window* w = app.window(h.id())) w->refresh();
  });
  app.set_text_shaper(std::move(shaper));
  return ref;
}

}  // namespace ui

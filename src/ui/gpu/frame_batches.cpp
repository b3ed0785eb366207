/*
 * Walks a scene once in paint order and turns each primitive into an instance in device pixels
 * plus a place in a draw batch. The Builder has one emit overload per primitive type: it drops
 * what cannot be seen or lies outside the redrawn rectangles, appends the instance to its kind's
 * array, then calls add, which extends the last batch or opens a new one. Pushing before adding
 * matters, because the batch records the index of the instance just appended.
 */
#include "ui/gpu/detail/frame_batches.hpp"

#include <algorithm>

namespace ui::detail {
namespace {

// Gives origin and size, not two corners: at scale 2 a box at (10, 5) of 20 x 8 becomes (20, 10,
// 40, 16).
Vec4 rect(const Bounds& b, float scale) {
  return {b.origin.x * scale, b.origin.y * scale, b.size.width * scale, b.size.height * scale};
}

Vec4 color(Hsla c) {
  const Rgba rgba = to_rgba(c);
  return {rgba.r, rgba.g, rgba.b, rgba.a};
}

Vec4 corners(const Corners& c, float scale) {
  return {c.top_left * scale, c.top_right * scale, c.bottom_right * scale, c.bottom_left * scale};
}

// False when nothing of `b` grown by `margin` on each side shows through `mask`.
bool visible(const Bounds& b, const ContentMask& mask, float margin = 0) {
  // The comparisons are strict, so boxes that merely touch do not count: a box ending at x = 10 is
  // hidden by a mask starting at 10. An empty box or mask hides the primitive whatever the margin.
  const Bounds& m = mask.bounds;
  return b.left() - margin < m.right() && b.right() + margin > m.left() &&
         b.top() - margin < m.bottom() && b.bottom() + margin > m.top() &&
         b.size.width > 0 && b.size.height > 0 && m.size.width > 0 && m.size.height > 0;
}

// Texture coordinates of the tile's edges as fractions of the page: x = 64 and width 32 on a 1024
// page give 0.0625 to 0.09375. The size must not be 0, which both callers rule out first.
Vec4 uv(const AtlasTile& tile, std::uint32_t page_size) {
  const float s = static_cast<float>(page_size);
  return {tile.bounds.x / s, tile.bounds.y / s, (tile.bounds.x + tile.bounds.width) / s,
          (tile.bounds.y + tile.bounds.height) / s};
}

// Whether `b` grown by `margin`, as far as `mask` shows it, reaches one of
// `only` (all of them when there are none).
bool reaches(const Bounds& b, const ContentMask& mask, float margin, std::span<const Bounds> only) {
  if (only.empty()) return true;
  const Bounds& m = mask.bounds;
  // Cut by the mask first, so a primitive whose visible part misses the rectangle is left out. The
  // emit methods call visible beforehand, which keeps this cut box from being inside out.
  const float left = std::max(b.left() - margin, m.left()), top = std::max(b.top() - margin, m.top());
  const float right = std::min(b.right() + margin, m.right()), bottom = std::min(b.bottom() + margin, m.bottom());
  for (const Bounds& o : only)
    if (left < o.right() && right > o.left() && top < o.bottom() && bottom > o.top()) return true;
  return false;
}

struct Builder {
  const Scene& scene;
  float scale;
  const PageSize& page_size;
  FrameInstances& out;
  std::span<const Bounds> only;
  const HasPicture& has_picture;

  // Compares with the last batch alone, since joining an earlier one would break paint order.
  // Quad, two glyphs of page 0, quad gives three batches: quads from 0 count 1, glyphs from 0
  // count 2, quads from 1 count 1.
  void add(PrimitiveKind kind, std::uint32_t page, std::uint32_t index, std::uint64_t picture = 0) {
    if (!out.batches.empty()) {
      Batch& last = out.batches.back();
      if (last.kind == kind && last.page == page && last.picture == picture) {
        ++last.count;
        return;
      }
    }
    out.batches.push_back({kind, page, picture, index, 1});
  }

  void emit(const Shadow& s) {
    if (!visible(s.bounds, s.mask, s.blur_radius * 1.5f) || !reaches(s.bounds, s.mask, s.blur_radius * 3, only))
      return;
    out.shadows.push_back({rect(s.bounds, scale), rect(s.mask.bounds, scale), color(s.color),
                           corners(s.corner_radii, scale), {s.blur_radius * scale, 0, 0, 0}});
    add(PrimitiveKind::Shadow, 0, static_cast<std::uint32_t>(out.shadows.size() - 1));
  }

  void emit(const Quad& q) {
    if (!visible(q.bounds, q.mask) || !reaches(q.bounds, q.mask, 0, only)) return;
    // Nothing to paint: the fill is transparent and the border is either transparent or has no
    // width. A transparent quad with a visible border passes.
    if (q.background.a <= 0 && (q.border_color.a <= 0 || q.border_widths == Edges{})) return;
    const Edges& w = q.border_widths;
    out.quads.push_back({rect(q.bounds, scale), rect(q.mask.bounds, scale), color(q.background),
                         color(q.border_color),
                         {w.top * scale, w.right * scale, w.bottom * scale, w.left * scale},
                         corners(q.corner_radii, scale)});
    add(PrimitiveKind::Quad, 0, static_cast<std::uint32_t>(out.quads.size() - 1));
  }

  void emit(const Underline& u) {
    // A wavy line reaches one thickness above and below its box.
    const float margin = u.wavy ? u.thickness * 2 : 0;
    if (!visible(u.bounds, u.mask, margin) || !reaches(u.bounds, u.mask, margin, only)) return;
    out.underlines.push_back({rect(u.bounds, scale), rect(u.mask.bounds, scale), color(u.color),
                              {u.thickness * scale, u.wavy ? 1.0f : 0.0f, 0, 0}});
    add(PrimitiveKind::Underline, 0, static_cast<std::uint32_t>(out.underlines.size() - 1));
  }

  void emit(const MonochromeSprite& s) {
    if (!visible(s.bounds, s.mask) || !reaches(s.bounds, s.mask, 0, only)) return;
    const std::uint32_t size = page_size(AtlasKind::Monochrome, s.tile.page);
    // Page numbers count per atlas kind, so a tile of the other kind would sample an unrelated
    // page.
    if (size == 0 || s.tile.kind != AtlasKind::Monochrome) return;
    out.monochrome.push_back(
        {rect(s.bounds, scale), rect(s.mask.bounds, scale), color(s.color), uv(s.tile, size)});
    add(PrimitiveKind::MonochromeSprite, s.tile.page,
        static_cast<std::uint32_t>(out.monochrome.size() - 1));
  }

  void emit(const PolychromeSprite& s) {
    if (!visible(s.bounds, s.mask) || s.opacity <= 0 || !reaches(s.bounds, s.mask, 0, only)) return;
    if (s.picture_id != 0) {
      // The default argument is an empty std::function, and calling that throws, so it is tested
      // first.
      if (!has_picture || !has_picture(s.picture_id)) return;
      // A picture fills its own texture, hence the fixed coordinates 0 to 1 instead of a tile's.
      out.polychrome.push_back({rect(s.bounds, scale), rect(s.mask.bounds, scale),
                                corners(s.corner_radii, scale), {0, 0, 1, 1},
                                {std::clamp(s.opacity, 0.0f, 1.0f), 0, 0, 0}});
      add(PrimitiveKind::PolychromeSprite, 0, static_cast<std::uint32_t>(out.polychrome.size() - 1),
          s.picture_id);
      return;
    }
    const std::uint32_t size = page_size(AtlasKind::Polychrome, s.tile.page);
    if (size == 0 || s.tile.kind != AtlasKind::Polychrome) return;
    out.polychrome.push_back({rect(s.bounds, scale), rect(s.mask.bounds, scale),
                              corners(s.corner_radii, scale), uv(s.tile, size),
                              {std::clamp(s.opacity, 0.0f, 1.0f), 0, 0, 0}});
    add(PrimitiveKind::PolychromeSprite, s.tile.page,
        static_cast<std::uint32_t>(out.polychrome.size() - 1));
  }
};

}  // namespace

void build_frame(const Scene& scene, float scale, const PageSize& page_size, FrameInstances& out,
                 std::span<const Bounds> only, const HasPicture& has_picture) {
  out.shadows.clear();
  out.quads.clear();
  out.underlines.clear();
  out.monochrome.clear();
  out.polychrome.clear();
  out.batches.clear();
  Builder builder{scene, scale, page_size, out, only, has_picture};
  // The generic lambda lets overload resolution pick the emit for each primitive's type.
  for_each_in_paint_order(scene, [&builder](const auto& primitive, std::size_t) { builder.emit(primitive); });
}

}  // namespace ui::detail

#include "ui/damage.hpp"

#include <algorithm>
#include <cstdint>

namespace ui {
namespace {

bool touches(const Bounds& a, const Bounds& b) {
  return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

Bounds join(const Bounds& a, const Bounds& b) {
  const float left = std::min(a.left(), b.left()), top = std::min(a.top(), b.top());
  const float right = std::max(a.right(), b.right()), bottom = std::max(a.bottom(), b.bottom());
  return {{left, top}, {right - left, bottom - top}};
}

Bounds grown(const Bounds& b, float margin) {
  return {{b.origin.x - margin, b.origin.y - margin}, {b.size.width + 2 * margin, b.size.height + 2 * margin}};
}

// What of `b` shows through `mask`; empty when nothing does.
Bounds clipped(const Bounds& b, const ContentMask& mask) {
  const Bounds& m = mask.bounds;
  const float left = std::max(b.left(), m.left()), top = std::max(b.top(), m.top());
  const float right = std::min(b.right(), m.right()), bottom = std::min(b.bottom(), m.bottom());
  if (!(right > left) || !(bottom > top)) return {};
  return {{left, top}, {right - left, bottom - top}};
}

// Equal in everything but the paint order stamp.
bool same(const Quad& a, const Quad& b) {
  return a.bounds == b.bounds && a.mask == b.mask && a.background == b.background &&
         a.border_color == b.border_color && a.border_widths == b.border_widths && a.corner_radii == b.corner_radii;
}
bool same(const Shadow& a, const Shadow& b) {
  return a.bounds == b.bounds && a.mask == b.mask && a.corner_radii == b.corner_radii && a.color == b.color &&
         a.blur_radius == b.blur_radius;
}
bool same(const Underline& a, const Underline& b) {
  return a.bounds == b.bounds && a.mask == b.mask && a.color == b.color && a.thickness == b.thickness &&
         a.wavy == b.wavy;
}
bool same(const MonochromeSprite& a, const MonochromeSprite& b) {
  return a.bounds == b.bounds && a.mask == b.mask && a.color == b.color && a.tile == b.tile;
}
bool same(const PolychromeSprite& a, const PolychromeSprite& b) {
  return a.bounds == b.bounds && a.mask == b.mask && a.corner_radii == b.corner_radii && a.opacity == b.opacity &&
         a.tile == b.tile && a.picture_id == b.picture_id;
}

// The pixels a primitive may touch. Shadows blur outwards and wavy lines
// swing past their box; both get a generous margin.
Bounds area(const Quad& q) { return clipped(q.bounds, q.mask); }
Bounds area(const Shadow& s) { return clipped(grown(s.bounds, s.blur_radius * 3), s.mask); }
Bounds area(const Underline& u) { return clipped(grown(u.bounds, u.wavy ? u.thickness * 2 : 0), u.mask); }
Bounds area(const MonochromeSprite& s) { return clipped(s.bounds, s.mask); }
Bounds area(const PolychromeSprite& s) { return clipped(s.bounds, s.mask); }

enum class Kind : std::uint8_t { Quad, Shadow, Underline, Mono, Poly };

struct Ref {
  Kind kind;
  std::uint32_t index;
};

constexpr Kind kind_of(const Quad&) { return Kind::Quad; }
constexpr Kind kind_of(const Shadow&) { return Kind::Shadow; }
constexpr Kind kind_of(const Underline&) { return Kind::Underline; }
constexpr Kind kind_of(const MonochromeSprite&) { return Kind::Mono; }
constexpr Kind kind_of(const PolychromeSprite&) { return Kind::Poly; }

// One scene's primitives as a single list in paint order.
std::vector<Ref> in_paint_order(const Scene& s) {
  std::vector<Ref> out;
  out.reserve(s.quads.size() + s.shadows.size() + s.underlines.size() + s.monochrome_sprites.size() +
              s.polychrome_sprites.size());
  for_each_in_paint_order(s, [&out](const auto& primitive, std::size_t i) {
    out.push_back({kind_of(primitive), static_cast<std::uint32_t>(i)});
  });
  return out;
}

bool same(const Scene& a, Ref ra, const Scene& b, Ref rb) {
  if (ra.kind != rb.kind) return false;
  switch (ra.kind) {
    case Kind::Quad: return same(a.quads[ra.index], b.quads[rb.index]);
    case Kind::Shadow: return same(a.shadows[ra.index], b.shadows[rb.index]);
    case Kind::Underline: return same(a.underlines[ra.index], b.underlines[rb.index]);
    case Kind::Mono: return same(a.monochrome_sprites[ra.index], b.monochrome_sprites[rb.index]);
    case Kind::Poly: return same(a.polychrome_sprites[ra.index], b.polychrome_sprites[rb.index]);
  }
  return false;
}

Bounds area(const Scene& s, Ref r) {
  switch (r.kind) {
    case Kind::Quad: return area(s.quads[r.index]);
    case Kind::Shadow: return area(s.shadows[r.index]);
    case Kind::Underline: return area(s.underlines[r.index]);
    case Kind::Mono: return area(s.monochrome_sprites[r.index]);
    case Kind::Poly: return area(s.polychrome_sprites[r.index]);
  }
  return {};
}

}  // namespace

void Damage::add(const Bounds& b) {
  if (full_ || !(b.size.width > 0) || !(b.size.height > 0)) return;
  // Inside one rectangle that no other touches, even once joined with it
  // (the usual case once a changed grid has become one rectangle): the
  // loop below would only move that rectangle, joined, to the end.
  const auto inside = std::find_if(rects_.begin(), rects_.end(), [&b](const Bounds& r) {
    return r.left() <= b.left() && b.right() <= r.right() && r.top() <= b.top() && b.bottom() <= r.bottom();
  });
  if (inside != rects_.end()) {
    const Bounds with = join(*inside, b);
    bool alone = true;
    for (auto it = rects_.begin(); it != rects_.end() && alone; ++it)
      alone = it == inside || (!touches(*it, b) && !touches(*it, with));
    if (alone) {
      std::rotate(inside, inside + 1, rects_.end());
      rects_.back() = with;
      return;
    }
  }
  Bounds joined = b;
  // Join with every rectangle it touches, again after each join, since the
  // larger rectangle may now touch one it did not before.
  for (bool again = true; again;) {
    again = false;
    for (std::size_t i = 0; i < rects_.size(); ++i) {
      if (!touches(rects_[i], joined)) continue;
      joined = join(rects_[i], joined);
      rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(i));
      again = true;
      break;
    }
  }
  rects_.push_back(joined);
  if (rects_.size() > max_rects) {
    Bounds all = rects_.front();
    for (const Bounds& r : rects_) all = join(all, r);
    rects_.assign(1, all);
  }
}

void Damage::add(const Damage& other) {
  if (other.full_) {
    add_all();
    return;
  }
  for (const Bounds& r : other.rects_) add(r);
}

Damage scene_damage(const Scene& before, const Scene& after) {
  Damage damage;
  const std::vector<Ref> a = in_paint_order(before), b = in_paint_order(after);
  // The unchanged start and end; what lies between changed.
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && same(before, a[head], after, b[head])) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         same(before, a[a.size() - 1 - tail], after, b[b.size() - 1 - tail]))
    ++tail;
  const std::size_t a_end = a.size() - tail, b_end = b.size() - tail;
  if (a_end - head == b_end - head) {
    // As many primitives as before: pair them up, so that a change here and
    // there (rows of a grid) damages only where it is.
    for (std::size_t i = head; i < a_end; ++i)
      if (!same(before, a[i], after, b[i])) {
        damage.add(area(before, a[i]));
        damage.add(area(after, b[i]));
      }
    return damage;
  }
  for (std::size_t i = head; i < a_end; ++i) damage.add(area(before, a[i]));
  for (std::size_t i = head; i < b_end; ++i) damage.add(area(after, b[i]));
  return damage;
}

}  // namespace ui

/*
 * Remembers the pixels of drawn rectangles so that an unchanged one need not be drawn again.
 * rect_keys serialises what decides a rectangle's pixels, meaning the frame settings and each
 * primitive that reaches it, into bytes and a hash. RectCache compares those keys and keeps the
 * pixel copies in order of use: find moves a hit to the front, store adds there and evicts from
 * the back. A new primitive field that affects drawing has to be added to its write function, or
 * the cache will return outdated pixels.
 */
#include "ui/gpu/detail/rect_cache.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ui::detail {
namespace {

// Appends fields as their exact bits: two keys are equal only when every
// input of the pixels is (-0 and 0 differ, which only costs a miss).
struct KeyWriter {
  std::vector<std::uint8_t>& out;

  void u8(std::uint8_t v) { out.push_back(v); }
  // Low byte first, by shifts, so the bytes do not depend on the machine's byte order.
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
  }
  void f(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void bounds(const Bounds& b) {
    f(b.origin.x);
    f(b.origin.y);
    f(b.size.width);
    f(b.size.height);
  }
  void color(const Hsla& c) {
    f(c.h);
    f(c.s);
    f(c.l);
    f(c.a);
  }
  void corners(const Corners& c) {
    f(c.top_left);
    f(c.top_right);
    f(c.bottom_right);
    f(c.bottom_left);
  }
  void edges(const Edges& e) {
    f(e.top);
    f(e.right);
    f(e.bottom);
    f(e.left);
  }
  // Writes where the tile lies, not its texels, so new contents in the same place change the key
  // only through the tile's id or the atlas generations.
  void tile(const AtlasTile& t, const PageSize& page_size) {
    u8(static_cast<std::uint8_t>(t.kind));
    u32(t.page);
    u32(t.id);
    u32(t.bounds.x);
    u32(t.bounds.y);
    u32(t.bounds.width);
    u32(t.bounds.height);
    // The texture coordinates follow the page's size, and a page the GPU
    // lacks (size 0) skips the sprite.
    u32(page_size ? page_size(t.kind, t.page) : 0);
  }
};

// Goes into the key as a byte and tells which of the scene's lists Picked::index refers to.
enum class Kind : std::uint8_t { Shadow, Quad, Underline, Mono, Poly };

struct Picked {
  std::uint32_t order;
  Kind kind;
  std::uint32_t index;
};

// Whether `b` grown by `margin`, as far as `mask` shows it, overlaps `r`:
// the test build_frame culls with, so what it leaves out of a rectangle
// draws nothing there.
bool reaches(const Bounds& b, const ContentMask& mask, float margin, const Bounds& r) {
  // The comparisons are strict, so boxes that merely touch do not count: one ending at x = 10 does
  // not reach a rectangle starting at 10.
  const Bounds& m = mask.bounds;
  const float left = std::max(b.left() - margin, m.left()), top = std::max(b.top() - margin, m.top());
  const float right = std::min(b.right() + margin, m.right()), bottom = std::min(b.bottom() + margin, m.bottom());
  return left < r.right() && right > r.left() && top < r.bottom() && bottom > r.top();
}

// How far a primitive paints outside its bounds: a blur radius of 4 reaches 12 further on each
// side. A margin too small here would leave a visible primitive out of the key.
float margin_of(const Shadow& s) { return s.blur_radius * 3; }
float margin_of(const Underline& u) { return u.wavy ? u.thickness * 2 : 0; }
// Chosen for the kinds without an overload of their own; they paint inside their bounds.
template <class T>
float margin_of(const T&) {
  return 0;
}

// The write overloads share one signature, used or not, so that rect_keys can call them alike. The
// order stamp is left out here, as rect_keys deals with it.
void write(KeyWriter& w, const Quad& q, const RectKeyInputs&) {
  w.bounds(q.bounds);
  w.bounds(q.mask.bounds);
  w.color(q.background);
  w.color(q.border_color);
  w.edges(q.border_widths);
  w.corners(q.corner_radii);
}
void write(KeyWriter& w, const Shadow& s, const RectKeyInputs&) {
  w.bounds(s.bounds);
  w.bounds(s.mask.bounds);
  w.corners(s.corner_radii);
  w.color(s.color);
  w.f(s.blur_radius);
}
void write(KeyWriter& w, const Underline& u, const RectKeyInputs&) {
  w.bounds(u.bounds);
  w.bounds(u.mask.bounds);
  w.color(u.color);
  w.f(u.thickness);
  w.u8(u.wavy ? 1 : 0);
}
void write(KeyWriter& w, const MonochromeSprite& s, const RectKeyInputs& in) {
  w.bounds(s.bounds);
  w.bounds(s.mask.bounds);
  w.color(s.color);
  w.tile(s.tile, in.page_size);
}
void write(KeyWriter& w, const PolychromeSprite& s, const RectKeyInputs& in) {
  w.bounds(s.bounds);
  w.bounds(s.mask.bounds);
  w.corners(s.corner_radii);
  w.f(s.opacity);
  // A picture's texture holds the image whose id it is, and images do not
  // change; one the GPU lacks is not drawn.
  w.u64(s.picture_id);
  // The flag makes the key change when a texture appears: a picture skipped in one frame and
  // uploaded in the next writes 0, then 1, so the rectangle is drawn again. Without a callback the
  // picture counts as absent.
  if (s.picture_id != 0)
    w.u8(in.has_picture && in.has_picture(s.picture_id) ? 1 : 0);
  else
    w.tile(s.tile, in.page_size);
}

// Mixes eight bytes at a time and the rest singly: 21 bytes are two words and five bytes. memcpy
// avoids an unaligned read. Words are read in the machine's byte order, so the value is of use
// only within a process.
std::uint64_t hash_of(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
  return h ^ (h >> 29);
}

}  // namespace

// Gives one key for each rectangle, in the order of `rects`. Primitives are first sorted into the
// rectangles they reach, then each rectangle's list is put in paint order and serialised.
std::vector<RectKey> rect_keys(const Scene& scene, const RectKeyInputs& in, std::span<const PixelRect> rects) {
  // A zero, negative or NaN scale counts as 1, the same fallback record_scene uses.
  const float scale = in.scale > 0 ? in.scale : 1;
  // Each rectangle in logical pixels, a device pixel wider on every side:
  // a primitive whose edge ends next to the rectangle is in the key too.
  std::vector<Bounds> areas;
  // At scale 2, x = 10 and width = 20 become origin 4.5 and width 11, which is device pixels 9 to
  // 31.
  for (const PixelRect& r : rects)
    areas.push_back({{(static_cast<float>(r.x) - 1) / scale, (static_cast<float>(r.y) - 1) / scale},
                     {(static_cast<float>(r.width) + 2) / scale, (static_cast<float>(r.height) + 2) / scale}});
  std::vector<std::vector<Picked>> picked(rects.size());
  auto pick = [&](Kind kind, const auto& list) {
    for (std::uint32_t i = 0; i < list.size(); ++i) {
      const auto& p = list[i];
      const float margin = margin_of(p);
      for (std::size_t r = 0; r < areas.size(); ++r)
        if (reaches(p.bounds, p.mask, margin, areas[r])) picked[r].push_back({p.order, kind, i});
    }
  };
  pick(Kind::Shadow, scene.shadows);
  pick(Kind::Quad, scene.quads);
  pick(Kind::Underline, scene.underlines);
  pick(Kind::Mono, scene.monochrome_sprites);
  pick(Kind::Poly, scene.polychrome_sprites);

  std::vector<RectKey> keys(rects.size());
  for (std::size_t r = 0; r < rects.size(); ++r) {
    std::vector<Picked>& list = picked[r];
    // Paint order; equal stamps (not made by Scene::insert) keep the order
    // in which build_frame meets them.
    std::stable_sort(list.begin(), list.end(), [](const Picked& a, const Picked& b) { return a.order < b.order; });
    KeyWriter w{keys[r].bytes};
    // Position and frame size are part of the key, so the same content elsewhere in the frame is a
    // miss.
    w.u32(rects[r].x);
    w.u32(rects[r].y);
    w.u32(rects[r].width);
    w.u32(rects[r].height);
    w.u32(in.frame_width);
    w.u32(in.frame_height);
    w.f(in.scale);
    w.color(in.clear);
    w.u64(in.atlas_generation[0]);
    w.u64(in.atlas_generation[1]);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Picked& p = list[i];
      w.u8(static_cast<std::uint8_t>(p.kind));
      // Stamps themselves stay out of the key; only a tie with the previous one is noted. Stamps
      // 3, 3, 7 and 10, 10, 12 both write 0, 1, 0, so a primitive added elsewhere that shifts the
      // numbering does not spoil this rectangle.
      w.u8(i > 0 && list[i - 1].order == p.order ? 1 : 0);
      switch (p.kind) {
        case Kind::Shadow: write(w, scene.shadows[p.index], in); break;
        case Kind::Quad: write(w, scene.quads[p.index], in); break;
        case Kind::Underline: write(w, scene.underlines[p.index], in); break;
        case Kind::Mono: write(w, scene.monochrome_sprites[p.index], in); break;
        case Kind::Poly: write(w, scene.polychrome_sprites[p.index], in); break;
      }
    }
    keys[r].hash = hash_of(keys[r].bytes);
  }
  return keys;
}

// The pointer leads into the list entry. Splicing relinks the node without moving it, so the
// pointer holds until store replaces or evicts that entry.
const std::vector<std::uint8_t>* RectCache::find(const RectKey& key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (!(it->key == key)) continue;
    entries_.splice(entries_.begin(), entries_, it);
    return &entries_.front().pixels;
  }
  return nullptr;
}

// `frame` is the start of the whole frame, not of the rectangle, and `pitch` its row length in
// bytes.
void RectCache::store(RectKey key, const PixelRect& rect, const std::uint8_t* frame, std::size_t pitch) {
  if (!keeps(rect) || frame == nullptr) return;
  // An equal key goes first, so that it occurs once at most and its old pixels do not count
  // towards the total.
  std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
  // Widened before multiplying, as 65536 * 65536 would wrap to 0 in 32 bits.
  const std::uint64_t pixel_count = std::uint64_t{rect.width} * rect.height;
  std::uint64_t total = pixel_count;
  for (const Entry& e : entries_) total += e.pixel_count;
  // `total` already includes the new rectangle, and >= leaves room for its entry. The least
  // recently used entries go first.
  while (!entries_.empty() && (entries_.size() >= max_entries || total > max_total_pixels)) {
    total -= entries_.back().pixel_count;
    entries_.pop_back();
  }
  Entry entry{std::move(key), pixel_count, {}};
  const std::size_t row_bytes = std::size_t{rect.width} * 4;
  entry.pixels.resize(row_bytes * rect.height);
  // The copy is stored without row gaps. For x = 10, y = 2 and a pitch of 4096 it starts at byte 2
  // * 4096 + 40 = 8232.
  copy_pixels(entry.pixels.data(), row_bytes, frame + rect.y * pitch + std::size_t{rect.x} * 4, pitch, rect.width,
              rect.height);
  entries_.push_front(std::move(entry));
}

}  // namespace ui::detail

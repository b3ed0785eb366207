#pragma once
// A frame's drawing as plain data: what painting produces and the renderer
// consumes. Primitives are kept per kind in paint order; each carries its
// `order` (the paint sequence number) so the renderer can batch one kind at
// a time and still draw overlapping primitives of different kinds in the
// order they were painted.
//
// Coordinates are logical pixels in window space; the renderer applies the
// scale factor. Sprite tiles live in the text system's atlases (glyphs) or
// in the polychrome atlas (images); pictures have textures of their own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/color.hpp"
#include "ui/geometry.hpp"
#include "ui/text/atlas.hpp"

namespace ui {

class Image;

struct Corners {
  float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
  friend bool operator==(const Corners&, const Corners&) = default;
};

struct Edges {
  float top = 0, right = 0, bottom = 0, left = 0;
  friend bool operator==(const Edges&, const Edges&) = default;
};

// Everything outside `bounds` is clipped. The full window when nothing clips.
struct ContentMask {
  Bounds bounds;
  friend bool operator==(const ContentMask&, const ContentMask&) = default;
};

struct Quad {
  std::uint32_t order = 0;
  Bounds bounds;
  ContentMask mask;
  Hsla background;  // alpha 0: no fill
  Hsla border_color;
  Edges border_widths;
  Corners corner_radii;
};

struct Shadow {
  std::uint32_t order = 0;
  Bounds bounds;  // of the shape casting the shadow, offset already applied
  ContentMask mask;
  Corners corner_radii;
  Hsla color;
  float blur_radius = 0;
};

struct Underline {
  std::uint32_t order = 0;
  Bounds bounds;  // origin: left end at the line's top; height: thickness
  ContentMask mask;
  Hsla color;
  float thickness = 1;
  bool wavy = false;
};

// A coverage tile tinted with one colour (glyphs).
struct MonochromeSprite {
  std::uint32_t order = 0;
  Bounds bounds;
  ContentMask mask;
  Hsla color;
  AtlasTile tile;
};

// A tile drawn with its own colours (colour glyphs, images).
struct PolychromeSprite {
  std::uint32_t order = 0;
  Bounds bounds;
  ContentMask mask;
  Corners corner_radii;
  float opacity = 1;
  AtlasTile tile;
  // A picture drawn whole from a texture of its own instead of `tile`: each
  // renderer makes it on first draw and frees it once the last handle of
  // the image is gone (the weak handle keeps the scene from holding it).
  std::uint64_t picture_id = 0;  // Image::id(); 0: drawn from `tile`
  std::weak_ptr<const Image> picture;
};

struct Scene {
  std::vector<Quad> quads;
  std::vector<Shadow> shadows;
  std::vector<Underline> underlines;
  std::vector<MonochromeSprite> monochrome_sprites;
  std::vector<PolychromeSprite> polychrome_sprites;
  std::uint32_t next_order = 0;

  // Keeps the lists' memory: a window draws a scene of about the same size
  // every frame.
  void clear() {
    quads.clear();
    shadows.clear();
    underlines.clear();
    monochrome_sprites.clear();
    polychrome_sprites.clear();
    next_order = 0;
  }
  bool empty() const {
    return quads.empty() && shadows.empty() && underlines.empty() &&
           monochrome_sprites.empty() && polychrome_sprites.empty();
  }

  // The insert_* calls stamp the paint order.
  void insert(Quad q) { q.order = next_order++; quads.push_back(q); }
  void insert(Shadow s) { s.order = next_order++; shadows.push_back(s); }
  void insert(Underline u) { u.order = next_order++; underlines.push_back(u); }
  void insert(MonochromeSprite s) { s.order = next_order++; monochrome_sprites.push_back(s); }
  void insert(PolychromeSprite s) { s.order = next_order++; polychrome_sprites.push_back(s); }
};

// Calls `visit(primitive, index)` for each of the scene's primitives in
// paint order, with its index in the list of its kind: a merge of the
// per-kind lists by `order`, taking from the kind whose next primitive comes
// first for as long as it stays ahead of every other kind's next one.
// Equal orders (Scene::insert never makes them) keep the current kind.
template <class Visit>
void for_each_in_paint_order(const Scene& s, Visit&& visit) {
  constexpr std::uint64_t none = UINT64_MAX;
  constexpr int kinds = 5;
  std::size_t next[kinds] = {};
  auto head = [&](int kind) -> std::uint64_t {
    const std::size_t i = next[kind];
    switch (kind) {
      case 0: return i < s.shadows.size() ? s.shadows[i].order : none;
      case 1: return i < s.quads.size() ? s.quads[i].order : none;
      case 2: return i < s.underlines.size() ? s.underlines[i].order : none;
      case 3: return i < s.monochrome_sprites.size() ? s.monochrome_sprites[i].order : none;
      default: return i < s.polychrome_sprites.size() ? s.polychrome_sprites[i].order : none;
    }
  };
  for (;;) {
    int best = -1;
    std::uint64_t best_order = none, runner_up = none;
    for (int k = 0; k < kinds; ++k) {
      const std::uint64_t o = head(k);
      if (o < best_order) {
        runner_up = best_order;
        best_order = o;
        best = k;
      } else if (o < runner_up) {
        runner_up = o;
      }
    }
    if (best < 0) return;
    do {
      const std::size_t i = next[best]++;
      switch (best) {
        case 0: visit(s.shadows[i], i); break;
        case 1: visit(s.quads[i], i); break;
        case 2: visit(s.underlines[i], i); break;
        case 3: visit(s.monochrome_sprites[i], i); break;
        default: visit(s.polychrome_sprites[i], i); break;
      }
    } while (head(best) != none && head(best) <= runner_up);
  }
}

}  // namespace ui

#pragma once
// Which parts of a window changed since the frame on screen: a few
// rectangles in logical pixels, or the whole window. Window::draw compares
// each new scene with the one before it (scene_damage) and adds up what
// changed until the renderer shows it; a renderer that keeps its last frame
// redraws only these rectangles.
//
// Rectangles that touch or overlap are joined; past `max_rects` all of them
// become their bounding box, so the list stays short whatever changes.

#include <vector>

#include "ui/geometry.hpp"
#include "ui/scene.hpp"

namespace ui {

class Damage {
 public:
  static constexpr std::size_t max_rects = 8;

  static Damage all() {
    Damage d;
    d.full_ = true;
    return d;
  }

  void add(const Bounds& b);
  void add(const Damage& other);
  void add_all() {
    full_ = true;
    rects_.clear();
  }
  void clear() {
    full_ = false;
    rects_.clear();
  }

  bool empty() const { return !full_ && rects_.empty(); }
  // The whole window changed (the rectangles are then empty).
  bool full() const { return full_; }
  const std::vector<Bounds>& rects() const { return rects_; }

 private:
  bool full_ = false;
  std::vector<Bounds> rects_;
};

// What differs between two scenes of one window: the area of every
// primitive that `before` drew and `after` does not draw the same way, in
// the same place and in the same paint order relative to the others.
// Both scenes' areas are in it (what moved is damaged where it was and
// where it is). Pixels outside it are the same in both frames.
Damage scene_damage(const Scene& before, const Scene& after);

}  // namespace ui

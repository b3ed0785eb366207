#pragma once
// uniform_list(): a scrolling list of many rows of one height, of which only
// the visible ones are built each frame.
//
//   uniform_list("files", entries.size(), cx.listener_range(...))
//       .track_scroll(scroll_)
//       .size_full()
//
// The row height is measured from the first row. The ScrollHandle is how a
// view reads and moves the scroll position, also between frames.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/element.hpp"
#include "ui/style.hpp"

namespace ui {

class ScrollHandle {
 public:
  ScrollHandle() : state_(std::make_shared<State>()) {}

  // Pixels scrolled from the top.
  float offset() const { return state_->offset; }
  // Clamped to the content at the next layout.
  void set_offset(float y) { state_->offset = y; }
  // Brings the item into view at the list's next layout, which knows the
  // rows as they are then: a list that grows in the same update (a folder
  // opened to reveal a file in it) can then scroll to one of its new rows.
  // Centred puts it in the middle of the viewport; otherwise it moves only
  // as far as needed.
  void scroll_to_item(std::size_t index, bool centered = false);
  float viewport_height() const { return state_->viewport; }
  float item_height() const { return state_->item_height; }
  // First and one past the last item drawn in the last frame.
  std::pair<std::size_t, std::size_t> visible_range() const { return {state_->first, state_->last}; }

  struct State {
    float offset = 0;
    float viewport = 0;
    float item_height = 0;
    std::size_t count = 0;
    std::size_t first = 0, last = 0;
    std::optional<std::pair<std::size_t, bool>> pending;
  };
  State& state() { return *state_; }

 private:
  std::shared_ptr<State> state_;
};

using RenderRange = std::function<std::vector<AnyElement>(std::size_t begin, std::size_t end, Window&, App&)>;

class UniformList final : public Element {
 public:
  UniformList(std::string id, std::size_t count, RenderRange render)
      : id_(std::move(id)), count_(count), render_(std::move(render)) {}
  UniformList track_scroll(ScrollHandle handle) && {
    scroll_ = std::move(handle);
    return std::move(*this);
  }
  UniformList layout_style(const LayoutStyle& s) && {
    layout_ = s;
    return std::move(*this);
  }
  UniformList size_full() && {
    layout_.size = {full(), full()};
    return std::move(*this);
  }
  UniformList grow() && {
    layout_.grow = 1;
    return std::move(*this);
  }
  UniformList h(Length l) && {
    layout_.size.height = l;
    return std::move(*this);
  }

  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(Bounds bounds, Window& window, App& app) override;
  void paint(Bounds bounds, Window& window, App& app) override;

 private:
  std::string id_;
  std::size_t count_;
  RenderRange render_;
  ScrollHandle scroll_;
  LayoutStyle layout_;
  std::vector<AnyElement> items_;
  std::optional<std::uint32_t> hitbox_;
};

inline UniformList uniform_list(std::string id, std::size_t count, RenderRange render) {
  return UniformList(std::move(id), count, std::move(render));
}

// canvas(): custom painting in a box the layout sizes. prepaint runs with
// the bounds before anything paints; paint draws into the window's scene.
class Canvas final : public Element {
 public:
  using Paint = std::function<void(Bounds, Window&, App&)>;
  Canvas(Paint prepaint, Paint paint) : prepaint_(std::move(prepaint)), paint_(std::move(paint)) {}
  Canvas layout_style(const LayoutStyle& s) && {
    layout_ = s;
    return std::move(*this);
  }
  Canvas size_full() && {
    layout_.size = {full(), full()};
    return std::move(*this);
  }
  Canvas size(Length w, Length h) && {
    layout_.size = {w, h};
    return std::move(*this);
  }
  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(Bounds bounds, Window& window, App& app) override {
    if (prepaint_) prepaint_(bounds, window, app);
  }
  void paint(Bounds bounds, Window& window, App& app) override {
    if (paint_) paint_(bounds, window, app);
  }

 private:
  Paint prepaint_, paint_;
  LayoutStyle layout_;
};

inline Canvas canvas(Canvas::Paint prepaint, Canvas::Paint paint) {
  return Canvas(std::move(prepaint), std::move(paint));
}

// deferred(): its child is drawn in the top layer, above everything else,
// with its top-left at `origin` in the window (or, without one, at its
// parent's content-box start). It takes no room in the layout.
class Deferred final : public Element {
 public:
  Deferred(AnyElement child, std::optional<Point> origin) : child_(std::move(child)), origin_(origin) {}
  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(Bounds bounds, Window& window, App& app) override;
  void paint(Bounds, Window&, App&) override {}

 private:
  AnyElement child_;
  std::optional<Point> origin_;
};

inline Deferred deferred(AnyElement child, std::optional<Point> origin = std::nullopt) {
  return Deferred(std::move(child), origin);
}

}  // namespace ui

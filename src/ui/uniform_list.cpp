/*
 * Builds and places just the rows of a list that meet its viewport, and adds elements for custom
 * painting and for drawing in the top layer. Prepaint measures one row, settles the scroll offset,
 * asks the callback for the visible range and positions the result; paint relies on the rows and
 * hitbox left by it. The scroll state is shared through the handle, so wheel input changes what
 * the next prepaint reads.
 */
#include "ui/uniform_list.hpp"

#include <algorithm>
#include <cmath>

#include "ui/app.hpp"
#include "ui/window.hpp"

namespace ui {
namespace {

// Where the viewport must start to show the item. An item already in full
// view stays where it is, centred or not: moving the rows under a pointer
// that clicked one would put the second press of a double click on
// another row.
float offset_for(const ScrollHandle::State& s, std::size_t index, bool centered) {
  // With 20 px rows, a 100 px viewport and offset 0, item 7 spans 140 to 160: the offset becomes
  // 60, or 100 when centred.
  const float top = static_cast<float>(index) * s.item_height;
  const bool above = top < s.offset, below = top + s.item_height > s.offset + s.viewport;
  if (!above && !below) return s.offset;
  if (centered) return top + s.item_height / 2 - s.viewport / 2;
  return above ? top : top + s.item_height - s.viewport;
}

void clamp_offset(ScrollHandle::State& s) {
  const float content = static_cast<float>(s.count) * s.item_height;
  // The inner max keeps the upper limit from going negative: 60 px of rows in a 100 px viewport
  // allow only offset 0.
  s.offset = std::clamp(s.offset, 0.0f, std::max(0.0f, content - s.viewport));
}

}  // namespace

// Replaces a request still waiting; prepaint resolves it.
void ScrollHandle::scroll_to_item(std::size_t index, bool centered) { state_->pending = {index, centered}; }

LayoutId UniformList::request_layout(Window& window, App&) {
  return window.request_layout(layout_, {});
}

void UniformList::prepaint(Bounds bounds, Window& window, App& app) {
  window.push_element_id(id_);
  hitbox_ = window.insert_hitbox(bounds, false);
  ScrollHandle::State& s = scroll_.state();
  s.count = count_;
  s.viewport = bounds.size.height;
  items_.clear();
  if (count_ > 0) {
    // The first row gives the height of every row.
    auto first = render_(0, 1, window, app);
    // An empty result leaves the height measured earlier in place.
    if (!first.empty()) {
      const LayoutId probe = first[0].request_layout(window, app);
      window.compute_layout(probe, {bounds.size.width, bounds.size.height});
      s.item_height = window.layout_bounds(probe).size.height;
    }
  }
  // The request waits until a row height is known. An index past the end goes to the last row.
  if (s.pending && s.item_height > 0) {
    s.offset = offset_for(s, std::min(s.pending->first, count_ - 1), s.pending->second);
    s.pending.reset();
  }
  // Runs after the count, height and request are settled, so it also catches a list that shrank.
  clamp_offset(s);
  s.first = s.last = 0;
  if (count_ > 0 && s.item_height > 0) {
    // Offset 50, viewport 100 and 20 px rows give floor(2.5) = 2 and ceil(7.5) = 8, so partly
    // visible rows at both ends are included.
    s.first = static_cast<std::size_t>(std::floor(s.offset / s.item_height));
    s.last = std::min(count_, static_cast<std::size_t>(std::ceil((s.offset + s.viewport) / s.item_height)));
    if (s.first < s.last) items_ = render_(s.first, s.last, window, app);
  }
  window.push_content_mask(bounds);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const LayoutId id = items_[i].request_layout(window, app);
    window.compute_layout(id, {bounds.size.width, s.item_height});
    const float y = static_cast<float>(s.first + i) * s.item_height - s.offset;
    window.push_element_offset({bounds.origin.x, bounds.origin.y + y});
    items_[i].prepaint(window, app);
    window.pop_element_offset();
  }
  window.pop_content_mask();
  window.pop_element_id();
}

void UniformList::paint(Bounds bounds, Window& window, App& app) {
  window.push_element_id(id_);
  window.record_element({window.element_path(), bounds, {}, true});
  // The copied handle shares the scroll state, so the listener does not depend on this element.
  auto state = scroll_;
  const HitboxId hitbox = *hitbox_;
  window.on_mouse_event([state, hitbox](const PlatformInput& in, DispatchPhase phase, Window& w, App& a) mutable {
    const auto* e = std::get_if<ScrollWheelEvent>(&in);
    if (!e || phase != DispatchPhase::Bubble || !w.is_hovered(hitbox)) return;
    ScrollHandle::State& s = state.state();
    const float before = s.offset;
    s.offset -= e->delta.pixels(s.item_height > 0 ? s.item_height : 20).y;
    clamp_offset(s);
    if (s.offset != before) w.refresh();
    // Stopped even when the offset is already at its limit, so an enclosing list does not start
    // scrolling instead.
    a.stop_propagation();
  });
  window.push_content_mask(bounds);
  for (auto& item : items_) item.paint(window, app);
  window.pop_content_mask();
  window.pop_element_id();
}

LayoutId Canvas::request_layout(Window& window, App&) { return window.request_layout(layout_, {}); }

LayoutId Deferred::request_layout(Window& window, App&) {
  LayoutStyle s;
  s.position = Position::Absolute;
  s.size = {px(0), px(0)};
  return window.request_layout(s, {});
}

void Deferred::prepaint(Bounds bounds, Window& window, App&) {
  window.defer_draw(std::move(child_), origin_.value_or(bounds.origin));
}

}  // namespace ui

#include "ui/tooltip.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "ui/app.hpp"
#include "ui/window.hpp"

namespace ui {
namespace {

struct TooltipState {
  bool visible = false;
  bool suppressed = false;  // pressed on: wait until the pointer leaves
  Point at;                 // the pointer when it came to rest
  Task timer;
};

void hide(TooltipState& state, Window& window);

// The tooltip in the top layer: moved back inside the window when it would
// reach past the right or bottom edge, and painted only while its box is
// still under the pointer in this frame. A menu or a modal overlay opened
// over the box (with a key, the pointer at rest) covers it, and the tooltip
// would otherwise stand on top of them until the pointer moved.
class KeepInside final : public Element {
 public:
  KeepInside(AnyElement child, std::shared_ptr<TooltipState> state, HitboxId owner)
      : child_(std::move(child)), state_(std::move(state)), owner_(owner) {}
  LayoutId request_layout(Window& window, App& app) override {
    return window.request_layout(LayoutStyle{}, {child_.request_layout(window, app)});
  }
  void prepaint(Bounds bounds, Window& window, App& app) override {
    const Size viewport = window.viewport_size();
    shift_.x = std::min(0.0f, viewport.width - bounds.right());
    shift_.y = std::min(0.0f, viewport.height - bounds.bottom());
    shift_.x = std::max(shift_.x, -bounds.left());
    shift_.y = std::max(shift_.y, -bounds.top());
    window.push_element_offset(shift_);
    child_.prepaint(window, app);
    window.pop_element_offset();
  }
  void paint(Bounds, Window& window, App& app) override {
    if (!window.is_hovered(owner_)) {
      hide(*state_, window);
      return;
    }
    child_.paint(window, app);
  }

 private:
  AnyElement child_;
  std::shared_ptr<TooltipState> state_;
  HitboxId owner_;
  Point shift_;
};

void hide(TooltipState& state, Window& window) {
  state.timer = Task();
  if (state.visible) {
    state.visible = false;
    window.refresh();
  }
}

// The box's own id path may hold other state (clicks, hover): the tooltip's
// lives one level down.
std::shared_ptr<TooltipState> tooltip_state(Window& window) {
  window.push_element_id("tooltip");
  auto state = window.element_state<TooltipState>();
  window.pop_element_id();
  return state;
}

}  // namespace

namespace detail {

void prepaint_tooltip(Window& window, App& app, const TooltipBuilder& build, HitboxId hitbox) {
  auto state = tooltip_state(window);
  if (!state->visible) return;
  AnyElement tooltip = build(window, app);
  if (!tooltip) return;
  window.defer_draw(KeepInside(std::move(tooltip), state, hitbox),
                    {state->at.x + tooltip_offset.x, state->at.y + tooltip_offset.y});
}

void paint_tooltip(Window& window, HitboxId hitbox) {
  auto state = tooltip_state(window);
  const WindowId id = window.id();
  window.on_mouse_event([state, hitbox, id](const PlatformInput& in, DispatchPhase phase, Window& w, App& app) {
    if (phase != DispatchPhase::Capture) return;
    if (const auto* move = std::get_if<MouseMoveEvent>(&in)) {
      if (!w.is_hovered(hitbox)) {
        state->suppressed = false;
        hide(*state, w);
        return;
      }
      if (state->visible || state->suppressed || move->pressed_button) return;
      // Every move restarts the wait: the pointer must come to rest.
      std::weak_ptr<TooltipState> weak = state;
      const Point at = move->position;
      state->timer = app.spawn([weak, at, id](AsyncApp cx) -> Async<> {
        co_await cx.timer(tooltip_delay);
        auto s = weak.lock();
        Window* window = cx.app().window(id);
        if (!s || window == nullptr) co_return;
        s->visible = true;
        s->at = at;
        window->refresh();
      });
    } else if (std::holds_alternative<MouseDownEvent>(in) || std::holds_alternative<ScrollWheelEvent>(in)) {
      if (!w.is_hovered(hitbox)) return;
      state->suppressed = true;
      hide(*state, w);
    } else if (std::holds_alternative<MouseExitEvent>(in)) {
      state->suppressed = false;
      hide(*state, w);
    }
  });
}

}  // namespace detail
}  // namespace ui

/*
 * Lays out, hit-tests and paints a styled box with its children, and turns raw mouse input into
 * clicks, drags, drops and hover changes. The passes run in the order request_layout, prepaint,
 * paint: prepaint stores the hitbox_ that paint tests for hover and hands to register_mouse, and
 * paint stores the bounds_ that the drag listeners copy. Pushes on the window are matched by pops
 * in reverse order around the children. State that must outlast a single event, such as a pending
 * press, is element state, which the checks here allow only on a box with an element id.
 */
#include "ui/div.hpp"

#include "base/check.hpp"
#include "ui/app.hpp"
#include "ui/window.hpp"

namespace ui {
namespace {

// Set by a left press on the box and taken by the next left release, wherever that lands.
struct ClickState {
  std::optional<MouseDownEvent> pending;
};

struct HoverState {
  bool hovered = false;
};

struct DragState {
  std::optional<Point> press;  // where the left button went down on the box
  Point origin;                // the box's origin at that moment
};

// Moves shorter than this after a press are a click, not a drag.
constexpr float drag_threshold_px = 3;

}  // namespace

// Decides whether prepaint inserts a hitbox, without which paint skips register_mouse. A new kind
// of mouse listener must be added here, or a box with nothing else interactive never registers it.
// Keys, actions and focus are left out because they go through the dispatch node.
bool Div::interactive() const {
  return !mouse_.empty() || !click_.empty() || !hover_listeners_.empty() || hover_ || occlude_ ||
         visual_.cursor.has_value() || drag_ || !drops_.empty() || !drag_over_.empty() ||
         !drag_moves_.empty() || tooltip_;
}

LayoutId Div::request_layout(Window& window, App& app) {
  window.push_text_style(visual_.text);
  std::vector<LayoutId> children;
  children.reserve(children_.size());
  for (auto& c : children_) children.push_back(c.request_layout(window, app));
  window.pop_text_style();
  return window.request_layout(layout_, std::move(children));
}

void Div::prepaint(Bounds bounds, Window& window, App& app) {
  if (layout_.display == Display::None) return;
  if (id_) window.push_element_id(*id_);
  if (interactive()) {
    hitbox_ = window.insert_hitbox(bounds, occlude_);
    if (visual_.cursor) window.set_cursor_style(*hitbox_, *visual_.cursor);
  }
  if (tooltip_) {
    base::check(id_.has_value(), "a tooltip needs an element id");
    // The hitbox exists here, since a tooltip alone makes the box interactive.
    detail::prepaint_tooltip(window, app, tooltip_, *hitbox_);
  }
  // Hiding overflow on one axis clips both, because the mask is the whole box.
  const bool clip = layout_.overflow.width == Overflow::Hidden || layout_.overflow.height == Overflow::Hidden;
  if (clip) window.push_content_mask(bounds);
  window.push_text_style(visual_.text);
  for (auto& c : children_) c.prepaint(window, app);
  window.pop_text_style();
  if (clip) window.pop_content_mask();
  if (id_) window.pop_element_id();
}

void Div::paint(Bounds bounds, Window& window, App& app) {
  if (layout_.display == Display::None) return;
  if (id_) window.push_element_id(*id_);
  // A copy, so that hover and drag-over changes last for this paint only.
  VisualStyle style = visual_;
  bounds_ = bounds;
  if (hover_ && hitbox_ && window.is_hovered(*hitbox_)) {
    hover_(style);
    if (style.cursor) window.set_cursor_style(*hitbox_, *style.cursor);
  }
  // Runs after the hover style, so a drag-over style wins where both set the same field.
  if (hitbox_ && window.is_hovered(*hitbox_))
    for (const auto& [type, f] : drag_over_)
      if (window.active_drag_type() == type) f(style);
  window.push_opacity(style.opacity);

  for (const BoxShadow& s : style.shadows) {
    Shadow shadow;
    // The spread grows the shadow on all four sides. A box at (10, 10) of size 100 x 50 with
    // offset (0, 4) and spread 2 gets a shadow at (8, 12) of size 104 x 54.
    shadow.bounds = {{bounds.origin.x + s.offset.x - s.spread_radius, bounds.origin.y + s.offset.y - s.spread_radius},
                     {bounds.size.width + 2 * s.spread_radius, bounds.size.height + 2 * s.spread_radius}};
    shadow.corner_radii = style.corner_radii;
    shadow.color = s.color;
    shadow.blur_radius = s.blur_radius;
    window.paint_shadow(shadow);
  }
  const Sides<float>& bw = layout_.border;
  const bool has_border = bw.top > 0 || bw.right > 0 || bw.bottom > 0 || bw.left > 0;
  // A box with only a border still needs the quad, so its missing background becomes a fully
  // transparent one.
  if (style.background || (has_border && style.border_color.a > 0)) {
    Quad q;
    q.bounds = bounds;
    q.background = style.background.value_or(Hsla{0, 0, 0, 0});
    q.border_color = style.border_color;
    q.border_widths = {bw.top, bw.right, bw.bottom, bw.left};
    q.corner_radii = style.corner_radii;
    window.paint_quad(q);
  }

  // The node stays open until the children have painted, so that theirs nest inside it. A box with
  // nothing to dispatch opens none.
  const bool own_node = !context_.empty() || focus_ || !actions_.empty() || !key_down_.empty();
  if (own_node) {
    window.begin_dispatch_node();
    if (!context_.empty()) window.set_key_context(context_);
    if (focus_) window.track_focus(*focus_);
    for (const auto& a : actions_) window.on_action(a.type, a.phase, a.fn);
    for (const auto& k : key_down_) window.on_key_down(k.phase, k.fn);
  }
  if (key_grab_) window.grab_keys(key_grab_);
  if (hitbox_) register_mouse(window);
  if (id_) window.record_element({window.element_path(), bounds, {}, hitbox_.has_value()});

  const bool clip = layout_.overflow.width == Overflow::Hidden || layout_.overflow.height == Overflow::Hidden;
  if (clip) window.push_content_mask(bounds);
  // Taken from the refined copy, so hover can restyle the children's text. Layout and prepaint
  // used the plain style, so such a change does not move anything.
  TextStyleRefinement text = style.text;
  window.push_text_style(text);
  for (auto& c : children_) c.paint(window, app);
  window.pop_text_style();
  if (clip) window.pop_content_mask();
  if (own_node) window.end_dispatch_node();
  window.pop_opacity();
  if (id_) window.pop_element_id();
}

// Needs hitbox_ to be set. The listeners capture copies and not this box, so they do not depend on
// its lifetime, and they ask about hover when the event arrives, not when the box was painted.
void Div::register_mouse(Window& window) {
  const HitboxId hitbox = *hitbox_;
  for (const OnMouse& m : mouse_) {
    window.on_mouse_event([m, hitbox](const PlatformInput& in, DispatchPhase phase, Window& w, App& app) {
      const bool hovered = w.is_hovered(hitbox);
      switch (m.kind) {
        case Mouse::Down:
          if (phase == DispatchPhase::Bubble && hovered)
            if (const auto* e = std::get_if<MouseDownEvent>(&in); e && e->button == m.button) m.fn(in, w, app);
          break;
        case Mouse::Up:
          if (phase == DispatchPhase::Bubble && hovered)
            if (const auto* e = std::get_if<MouseUpEvent>(&in); e && e->button == m.button) m.fn(in, w, app);
          break;
        // The one case that wants the pointer off the box: it hears a release that lands
        // elsewhere.
        case Mouse::UpOut:
          if (phase == DispatchPhase::Capture && !hovered)
            if (const auto* e = std::get_if<MouseUpEvent>(&in); e && e->button == m.button) m.fn(in, w, app);
          break;
        case Mouse::Move:
          if (phase == DispatchPhase::Bubble && hovered && std::holds_alternative<MouseMoveEvent>(in))
            m.fn(in, w, app);
          break;
        // Skips the hover test, so the listener also hears moves outside the box.
        case Mouse::AnyMove:
          if (phase == DispatchPhase::Capture && std::holds_alternative<MouseMoveEvent>(in)) m.fn(in, w, app);
          break;
        case Mouse::Scroll:
          if (phase == DispatchPhase::Bubble && hovered && std::holds_alternative<ScrollWheelEvent>(in))
            m.fn(in, w, app);
          break;
        case Mouse::DropPaths:
          if (phase == DispatchPhase::Bubble && hovered)
            if (const auto* e = std::get_if<FileDropEvent>(&in); e && e->phase == FileDropEvent::Phase::Dropped)
              m.fn(in, w, app);
          break;
      }
    });
  }
  if (drag_) {
    base::check(id_.has_value(), "on_drag needs an element id");
    auto state = window.element_state<DragState>();
    const DragSource source = *drag_;
    const Point origin = bounds_.origin;
    window.on_mouse_event([state, source, hitbox, origin](const PlatformInput& in, DispatchPhase phase,
                                                          Window& w, App& app) {
      if (phase != DispatchPhase::Bubble) return;
      if (const auto* down = std::get_if<MouseDownEvent>(&in)) {
        if (down->button == MouseButton::Left && w.is_hovered(hitbox)) {
          state->press = down->position;
          // Kept with the press, so the grab point is measured from where the box was then, even
          // if a later frame paints it elsewhere.
          state->origin = origin;
        }
      } else if (const auto* move = std::get_if<MouseMoveEvent>(&in)) {
        if (!state->press || w.has_active_drag() || move->pressed_button != MouseButton::Left) return;
        const float dx = move->position.x - state->press->x, dy = move->position.y - state->press->y;
        // Compares squares to avoid a root: a move of (2, 2) gives 8 < 9 and is still a click,
        // while (3, 0) gives 9 and starts the drag.
        if (dx * dx + dy * dy < drag_threshold_px * drag_threshold_px) return;
        // Where inside the box it was grabbed: a press at (110, 45) on a box at (100, 40) gives
        // (10, 5).
        const Point grab{state->press->x - state->origin.x, state->press->y - state->origin.y};
        state->press.reset();
        auto [view, render] = source.preview(source.payload.get(), grab, w, app);
        w.start_drag(source.type, source.payload, std::move(view), render, grab);
      } else if (std::holds_alternative<MouseUpEvent>(in)) {
        state->press.reset();
      }
    });
  }
  for (const DropTarget& drop : drops_) {
    window.on_mouse_event([drop, hitbox](const PlatformInput& in, DispatchPhase phase, Window& w, App& app) {
      const auto* up = std::get_if<MouseUpEvent>(&in);
      if (!up || phase != DispatchPhase::Bubble || up->button != MouseButton::Left || !w.is_hovered(hitbox)) return;
      // The type is compared first, so a listener gets only payloads of the type it was registered
      // for.
      if (w.active_drag_type() == drop.type) drop.fn(w.active_drag_payload(), w, app);
    });
  }
  for (const DragMove& move : drag_moves_) {
    // The listener gets the bounds of this paint with each position and no hover test, so it can
    // follow a drag beyond the box.
    const Bounds b = bounds_;
    window.on_mouse_event([move, b](const PlatformInput& in, DispatchPhase phase, Window& w, App& app) {
      const auto* e = std::get_if<MouseMoveEvent>(&in);
      if (!e || phase != DispatchPhase::Capture || w.active_drag_type() != move.type) return;
      move.fn(e->position, b, w.active_drag_payload(), w, app);
    });
  }
  if (!click_.empty()) {
    base::check(id_.has_value(), "on_click needs an element id");
    auto state = window.element_state<ClickState>();
    auto listeners = click_;
    window.on_mouse_event([state, listeners, hitbox](const PlatformInput& in, DispatchPhase phase, Window& w,
                                                      App& app) {
      if (phase != DispatchPhase::Bubble) return;
      if (const auto* down = std::get_if<MouseDownEvent>(&in)) {
        if (down->button == MouseButton::Left && w.is_hovered(hitbox)) state->pending = *down;
      } else if (const auto* up = std::get_if<MouseUpEvent>(&in)) {
        if (up->button != MouseButton::Left) return;
        // Any left release takes the press, even one off the box, so a press released elsewhere
        // cannot pair with a later release here.
        auto pending = std::exchange(state->pending, std::nullopt);
        if (pending && w.is_hovered(hitbox)) {
          const ClickEvent click{*pending, *up};
          for (const auto& f : listeners) f(click, w, app);
        }
      }
    });
  }
  if (tooltip_) detail::paint_tooltip(window, hitbox);
  if (!hover_listeners_.empty()) {
    base::check(id_.has_value(), "on_hover needs an element id");
    auto state = window.element_state<HoverState>();
    auto listeners = hover_listeners_;
    window.on_mouse_event([state, listeners, hitbox](const PlatformInput&, DispatchPhase phase, Window& w,
                                                      App& app) {
      if (phase != DispatchPhase::Capture) return;
      const bool hovered = w.is_hovered(hitbox);
      // Every input event reaches this point in the capture phase, but listeners hear only
      // changes. The state starts as not hovered, so the first report is an entry.
      if (hovered == state->hovered) return;
      state->hovered = hovered;
      for (const auto& f : listeners) f(hovered, w, app);
    });
  }
}

}  // namespace ui

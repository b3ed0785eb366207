#pragma once
// div(): the box element, styled with a fluent builder.
//
//   return div()
//       .id("pane")
//       .flex_col().size_full().p(px(8)).gap(px(4)).bg(rgb(0x1e1e2e))
//       .key_context("Terminal")
//       .track_focus(focus_)
//       .on_action<Copy>(cx.listener([](Pane& p, const Copy&, Window&, Context<Pane>&) { ... }))
//       .on_mouse_down(MouseButton::Left, cx.listener(&Pane::on_press))
//       .child(std::move(body));
//
// Builder calls take and return the element by value, so
// `d = std::move(d).child(x)` is safe.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/action.hpp"
#include "ui/detail/type_tag.hpp"
#include "ui/element.hpp"
#include "ui/focus.hpp"
#include "ui/input.hpp"
#include "ui/key_context.hpp"
#include "ui/style.hpp"
#include "ui/tooltip.hpp"

namespace ui {

template <class T>
struct DragMoveEvent {
  Point position;
  Bounds bounds;  // of the listening box
  const T& payload;
};

struct ClickEvent {
  MouseDownEvent down;
  MouseUpEvent up;
};

class Div final : public Element {
 public:
  // ---- Identity and state ----
  Div id(std::string_view name) && { return std::move(*this).set_id(std::string(name)); }
  Div id(std::string_view name, std::size_t index) && {
    return std::move(*this).set_id(std::string(name) + "#" + std::to_string(index));
  }
  Div id(std::uint64_t number) && { return std::move(*this).set_id("#" + std::to_string(number)); }

  // ---- Layout ----
  Div flex_row() && { return edit([](Div& d) { d.layout_.direction = FlexDirection::Row; }); }
  Div flex_col() && { return edit([](Div& d) { d.layout_.direction = FlexDirection::Column; }); }
  Div flex_wrap() && { return edit([](Div& d) { d.layout_.wrap = FlexWrap::Wrap; }); }
  Div gap(Length l) && { return edit([l](Div& d) { d.layout_.gap = {l, l}; }); }
  Div gap_x(Length l) && { return edit([l](Div& d) { d.layout_.gap.width = l; }); }
  Div gap_y(Length l) && { return edit([l](Div& d) { d.layout_.gap.height = l; }); }
  Div grow(float g = 1) && { return edit([g](Div& d) { d.layout_.grow = g; }); }
  Div shrink(float s = 1) && { return edit([s](Div& d) { d.layout_.shrink = s; }); }
  Div basis(Length l) && { return edit([l](Div& d) { d.layout_.basis = l; }); }
  Div w(Length l) && { return edit([l](Div& d) { d.layout_.size.width = l; }); }
  Div h(Length l) && { return edit([l](Div& d) { d.layout_.size.height = l; }); }
  Div size(Length l) && { return edit([l](Div& d) { d.layout_.size = {l, l}; }); }
  Div w_full() && { return std::move(*this).w(full()); }
  Div h_full() && { return std::move(*this).h(full()); }
  Div size_full() && { return std::move(*this).size(full()); }
  Div min_w(Length l) && { return edit([l](Div& d) { d.layout_.min_size.width = l; }); }
  Div min_h(Length l) && { return edit([l](Div& d) { d.layout_.min_size.height = l; }); }
  Div max_w(Length l) && { return edit([l](Div& d) { d.layout_.max_size.width = l; }); }
  Div max_h(Length l) && { return edit([l](Div& d) { d.layout_.max_size.height = l; }); }
  Div p(Length l) && { return edit([l](Div& d) { d.layout_.padding = {l, l, l, l}; }); }
  Div p_x(Length l) && { return edit([l](Div& d) { d.layout_.padding.left = d.layout_.padding.right = l; }); }
  Div p_y(Length l) && { return edit([l](Div& d) { d.layout_.padding.top = d.layout_.padding.bottom = l; }); }
  Div pt(Length l) && { return edit([l](Div& d) { d.layout_.padding.top = l; }); }
  Div pr(Length l) && { return edit([l](Div& d) { d.layout_.padding.right = l; }); }
  Div pb(Length l) && { return edit([l](Div& d) { d.layout_.padding.bottom = l; }); }
  Div pl(Length l) && { return edit([l](Div& d) { d.layout_.padding.left = l; }); }
  Div m(Length l) && { return edit([l](Div& d) { d.layout_.margin = {l, l, l, l}; }); }
  Div m_x(Length l) && { return edit([l](Div& d) { d.layout_.margin.left = d.layout_.margin.right = l; }); }
  Div m_y(Length l) && { return edit([l](Div& d) { d.layout_.margin.top = d.layout_.margin.bottom = l; }); }
  Div mt(Length l) && { return edit([l](Div& d) { d.layout_.margin.top = l; }); }
  Div mr(Length l) && { return edit([l](Div& d) { d.layout_.margin.right = l; }); }
  Div mb(Length l) && { return edit([l](Div& d) { d.layout_.margin.bottom = l; }); }
  Div ml(Length l) && { return edit([l](Div& d) { d.layout_.margin.left = l; }); }
  Div items(Align a) && { return edit([a](Div& d) { d.layout_.align_items = a; }); }
  Div self_align(Align a) && { return edit([a](Div& d) { d.layout_.align_self = a; }); }
  Div justify(Justify j) && { return edit([j](Div& d) { d.layout_.justify = j; }); }
  Div absolute() && { return edit([](Div& d) { d.layout_.position = Position::Absolute; }); }
  Div relative() && { return edit([](Div& d) { d.layout_.position = Position::Relative; }); }
  Div top(Length l) && { return edit([l](Div& d) { d.layout_.inset.top = l; }); }
  Div right(Length l) && { return edit([l](Div& d) { d.layout_.inset.right = l; }); }
  Div bottom(Length l) && { return edit([l](Div& d) { d.layout_.inset.bottom = l; }); }
  Div left(Length l) && { return edit([l](Div& d) { d.layout_.inset.left = l; }); }
  Div inset(Length l) && { return edit([l](Div& d) { d.layout_.inset = {l, l, l, l}; }); }
  Div overflow_hidden() && {
    return edit([](Div& d) { d.layout_.overflow = {Overflow::Hidden, Overflow::Hidden}; });
  }
  Div overflow_x_hidden() && { return edit([](Div& d) { d.layout_.overflow.width = Overflow::Hidden; }); }
  Div overflow_y_hidden() && { return edit([](Div& d) { d.layout_.overflow.height = Overflow::Hidden; }); }
  Div hidden() && { return edit([](Div& d) { d.layout_.display = Display::None; }); }
  Div layout_style(const LayoutStyle& s) && { return edit([s](Div& d) { d.layout_ = s; }); }

  // ---- Painting ----
  Div bg(Hsla c) && { return edit([c](Div& d) { d.visual_.background = c; }); }
  Div border(float w) && { return edit([w](Div& d) { d.layout_.border = {w, w, w, w}; }); }
  Div border_t(float w) && { return edit([w](Div& d) { d.layout_.border.top = w; }); }
  Div border_r(float w) && { return edit([w](Div& d) { d.layout_.border.right = w; }); }
  Div border_b(float w) && { return edit([w](Div& d) { d.layout_.border.bottom = w; }); }
  Div border_l(float w) && { return edit([w](Div& d) { d.layout_.border.left = w; }); }
  Div border_color(Hsla c) && { return edit([c](Div& d) { d.visual_.border_color = c; }); }
  Div rounded(float r) && { return edit([r](Div& d) { d.visual_.corner_radii = {r, r, r, r}; }); }
  Div corner_radii(Corners c) && { return edit([c](Div& d) { d.visual_.corner_radii = c; }); }
  Div shadow(BoxShadow s) && { return edit([s](Div& d) { d.visual_.shadows.push_back(s); }); }
  // The whole subtree.
  Div opacity(float o) && { return edit([o](Div& d) { d.visual_.opacity = o; }); }
  Div cursor(CursorStyle c) && { return edit([c](Div& d) { d.visual_.cursor = c; }); }
  Div text_color(Hsla c) && { return edit([c](Div& d) { d.visual_.text.color = c; }); }
  Div text_size(float size_px) && { return edit([size_px](Div& d) { d.visual_.text.size_px = size_px; }); }
  Div font_family(std::string f) && { return edit([f](Div& d) { d.visual_.text.family = f; }); }
  Div font_features(std::vector<FontFeature> f) && {
    return edit([f = std::move(f)](Div& d) { d.visual_.text.features = f; });
  }
  Div font_weight(std::uint16_t w) && { return edit([w](Div& d) { d.visual_.text.weight = w; }); }
  Div italic() && { return edit([](Div& d) { d.visual_.text.style = FontStyle::Italic; }); }
  // Applied on top of the visual style while the pointer is over the box.
  Div hover(std::function<void(VisualStyle&)> f) && {
    return edit([f = std::move(f)](Div& d) { d.hover_ = f; });
  }
  // Boxes painted earlier (underneath) are not hovered through this one.
  Div occlude() && { return edit([](Div& d) { d.occlude_ = true; }); }

  // ---- Keyboard ----
  Div key_context(std::string_view context) && {
    return edit([c = KeyContext::parse(context)](Div& d) { d.context_ = c; });
  }
  Div track_focus(const FocusHandle& handle) && { return edit([handle](Div& d) { d.focus_ = handle; }); }
  // f(const A&, Window&, App&). The first listener on the way out from the
  // focused element takes the action unless it calls app.propagate().
  template <class A, class F>
  Div on_action(F f) && {
    return std::move(*this).add_action<A>(DispatchPhase::Bubble, std::move(f));
  }
  template <class A, class F>
  Div capture_action(F f) && {
    return std::move(*this).add_action<A>(DispatchPhase::Capture, std::move(f));
  }
  // f(const KeyDownEvent&, Window&, App&); app.stop_propagation() ends it.
  template <class F>
  Div on_key_down(F f) && {
    return edit([&](Div& d) { d.key_down_.push_back({DispatchPhase::Bubble, std::move(f)}); });
  }
  template <class F>
  Div capture_key_down(F f) && {
    return edit([&](Div& d) { d.key_down_.push_back({DispatchPhase::Capture, std::move(f)}); });
  }
  // While this box is drawn it holds the keyboard, as an open menu does:
  // f(const KeyDownEvent&, Window&, App&) hears every key first, and the
  // key ends there unless f calls app.propagate(). A key passed on may
  // complete or begin a binding and nothing more: no view hears typing, and
  // a prefix that completes nothing is dropped, not typed.
  template <class F>
  Div grab_keys(F f) && {
    return edit([&](Div& d) { d.key_grab_ = std::move(f); });
  }

  // ---- Mouse ---- f(const Event&, Window&, App&), bubbling from the
  // topmost box under the pointer; app.stop_propagation() ends it.
  template <class F>
  Div on_mouse_down(MouseButton button, F f) && {
    return std::move(*this).add_mouse<MouseDownEvent>(Mouse::Down, button, std::move(f));
  }
  template <class F>
  Div on_mouse_up(MouseButton button, F f) && {
    return std::move(*this).add_mouse<MouseUpEvent>(Mouse::Up, button, std::move(f));
  }
  // The button was released anywhere but over this box.
  template <class F>
  Div on_mouse_up_out(MouseButton button, F f) && {
    return std::move(*this).add_mouse<MouseUpEvent>(Mouse::UpOut, button, std::move(f));
  }
  // Moves over the box, with or without a button held.
  template <class F>
  Div on_mouse_move(F f) && {
    return std::move(*this).add_mouse<MouseMoveEvent>(Mouse::Move, MouseButton::Left, std::move(f));
  }
  // Every move in the window, in the capture phase, before any bubbling
  // listener (window-level tracking: drags, resize handles).
  template <class F>
  Div capture_any_mouse_move(F f) && {
    return std::move(*this).add_mouse<MouseMoveEvent>(Mouse::AnyMove, MouseButton::Left, std::move(f));
  }
  template <class F>
  Div on_scroll_wheel(F f) && {
    return std::move(*this).add_mouse<ScrollWheelEvent>(Mouse::Scroll, MouseButton::Left, std::move(f));
  }
  // Files from another program dropped on the box: f(const FileDropEvent&, ...).
  template <class F>
  Div on_drop_paths(F f) && {
    return std::move(*this).add_mouse<FileDropEvent>(Mouse::DropPaths, MouseButton::Left, std::move(f));
  }
  // Press and release of the left button on this box; needs an id.
  template <class F>
  Div on_click(F f) && {
    return edit([&](Div& d) { d.click_.push_back(std::move(f)); });
  }
  // f(bool hovered, Window&, App&) when the pointer enters or leaves; needs an id.
  template <class F>
  Div on_hover(F f) && {
    return edit([&](Div& d) { d.hover_listeners_.push_back(std::move(f)); });
  }

  // f(Window&, App&) -> AnyElement, built while the tooltip shows (see
  // tooltip.hpp). Needs an id.
  Div tooltip(TooltipBuilder build) && { return edit([&](Div& d) { d.tooltip_ = std::move(build); }); }

  // ---- Drag and drop ----
  // Dragging this box (left button held and moved after a press on it)
  // carries `payload`; preview(const T&, Point grab_offset, Window&, App&)
  // returns the Entity<V> view drawn under the pointer. Needs an id.
  template <class T, class F>
  Div on_drag(T payload, F preview) && {
    return edit([&](Div& d) {
      d.drag_ = DragSource{detail::type_tag<T>(), std::make_shared<T>(std::move(payload)),
                           [preview = std::move(preview)](const void* p, Point grab, Window& w, App& app) {
                             auto view = preview(*static_cast<const T*>(p), grab, w, app);
                             using V = typename decltype(view)::value_type_tag;
                             return std::pair<AnyEntity, AnyElement (*)(const AnyEntity&)>(
                                 view, [](const AnyEntity& e) -> AnyElement { return AnyElement(*e.downcast<V>()); });
                           }};
    });
  }
  // f(const T&, Window&, App&) when a drag of T is released over this box.
  template <class T, class F>
  Div on_drop(F f) && {
    return edit([&](Div& d) {
      d.drops_.push_back({detail::type_tag<T>(), [f = std::move(f)](const void* p, Window& w, App& app) {
                            f(*static_cast<const T*>(p), w, app);
                          }});
    });
  }
  // Applied while a drag of T is over this box.
  template <class T>
  Div drag_over(std::function<void(VisualStyle&)> f) && {
    return edit([&](Div& d) { d.drag_over_.push_back({detail::type_tag<T>(), std::move(f)}); });
  }
  // f(const DragMoveEvent<T>&, Window&, App&) on every move while a drag of T
  // is active, wherever the pointer is.
  template <class T, class F>
  Div on_drag_move(F f) && {
    return edit([&](Div& d) {
      d.drag_moves_.push_back({detail::type_tag<T>(), [f = std::move(f)](Point at, Bounds b, const void* p,
                                                                         Window& w, App& app) {
                                 f(DragMoveEvent<T>{at, b, *static_cast<const T*>(p)}, w, app);
                               }});
    });
  }

  // ---- Children ----
  Div child(AnyElement element) && {
    return edit([&](Div& d) { d.children_.push_back(std::move(element)); });
  }
  template <class... E>
    requires(sizeof...(E) > 1 || (!std::is_same_v<std::decay_t<E>, std::vector<AnyElement>> && ...))
  Div children(E&&... elements) && {
    (children_.push_back(AnyElement(std::forward<E>(elements))), ...);
    return std::move(*this);
  }
  Div children(std::vector<AnyElement> elements) && {
    return edit([&](Div& d) {
      for (auto& e : elements) d.children_.push_back(std::move(e));
    });
  }

  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(Bounds bounds, Window& window, App& app) override;
  void paint(Bounds bounds, Window& window, App& app) override;

 private:
  enum class Mouse : std::uint8_t { Down, Up, UpOut, Move, AnyMove, Scroll, DropPaths };
  struct OnMouse {
    Mouse kind;
    MouseButton button;
    std::function<void(const PlatformInput&, Window&, App&)> fn;
  };
  template <class F>
  Div edit(F&& f) {
    f(*this);
    return std::move(*this);
  }
  Div set_id(std::string id) {
    id_ = std::move(id);
    return std::move(*this);
  }
  template <class A, class F>
  Div add_action(DispatchPhase phase, F f) {
    actions_.push_back({action_type_id<A>(), phase,
                        [f = std::move(f)](const Action& a, Window& w, App& app) {
                          f(static_cast<const A&>(a), w, app);
                        }});
    return std::move(*this);
  }
  template <class E, class F>
  Div add_mouse(Mouse kind, MouseButton button, F f) {
    mouse_.push_back({kind, button, [f = std::move(f)](const PlatformInput& in, Window& w, App& app) {
                        f(std::get<E>(in), w, app);
                      }});
    return std::move(*this);
  }
  bool interactive() const;
  void register_mouse(Window& window);

  std::optional<std::string> id_;
  LayoutStyle layout_;
  VisualStyle visual_;
  std::function<void(VisualStyle&)> hover_;
  bool occlude_ = false;
  KeyContext context_;
  std::optional<FocusHandle> focus_;
  struct OnAction {
    ActionTypeId type;
    DispatchPhase phase;
    std::function<void(const Action&, Window&, App&)> fn;
  };
  struct OnKeyDown {
    DispatchPhase phase;
    std::function<void(const KeyDownEvent&, Window&, App&)> fn;
  };
  std::vector<OnAction> actions_;
  std::vector<OnKeyDown> key_down_;
  std::function<void(const KeyDownEvent&, Window&, App&)> key_grab_;
  std::vector<OnMouse> mouse_;
  std::vector<std::function<void(const ClickEvent&, Window&, App&)>> click_;
  std::vector<std::function<void(bool, Window&, App&)>> hover_listeners_;
  TooltipBuilder tooltip_;
  struct DragSource {
    const void* type;
    std::shared_ptr<void> payload;
    std::function<std::pair<AnyEntity, AnyElement (*)(const AnyEntity&)>(const void*, Point, Window&, App&)>
        preview;
  };
  std::optional<DragSource> drag_;
  struct DropTarget {
    const void* type;
    std::function<void(const void*, Window&, App&)> fn;
  };
  std::vector<DropTarget> drops_;
  std::vector<std::pair<const void*, std::function<void(VisualStyle&)>>> drag_over_;
  struct DragMove {
    const void* type;
    std::function<void(Point, Bounds, const void*, Window&, App&)> fn;
  };
  std::vector<DragMove> drag_moves_;
  std::vector<AnyElement> children_;
  std::optional<std::uint32_t> hitbox_;
  Bounds bounds_;
};

inline Div div() { return Div(); }

}  // namespace ui

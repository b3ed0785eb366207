#pragma once
// Tooltips: built on demand once the pointer has rested on a box, drawn in
// the top layer just below the pointer and kept inside the window.
//
//   div().id("close").tooltip([](Window&, App&) -> AnyElement {
//     return div().p(px(4)).bg(rgb(0x333333)).child(text("Close tab"));
//   })
//
// The builder runs only for frames that show the tooltip. It goes away when
// the pointer leaves the box or the window, something drawn over the box
// (an occluding menu or overlay) takes the pointer, or a button is pressed
// or the wheel turned over it; after that it comes back only once the
// pointer has left and rested on the box again.

#include <chrono>
#include <functional>

#include "ui/clock.hpp"
#include "ui/element.hpp"

namespace ui {

class Window;
class App;
using HitboxId = std::uint32_t;

inline constexpr Duration tooltip_delay = std::chrono::milliseconds(500);
// Where the tooltip's top-left lies from the pointer.
inline constexpr Point tooltip_offset{0, 20};

using TooltipBuilder = std::function<AnyElement(Window&, App&)>;

namespace detail {
// Called by a box with a tooltip while its element id is pushed: in prepaint
// (defers the tooltip when it shows; `hitbox` is the box's own) and in paint
// (listens to the pointer).
void prepaint_tooltip(Window& window, App& app, const TooltipBuilder& build, HitboxId hitbox);
void paint_tooltip(Window& window, HitboxId hitbox);
}  // namespace detail

}  // namespace ui

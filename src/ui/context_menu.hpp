#pragma once
// Context menus (a right-click's list of entries): a bordered, shadowed box
// of padded rows at the pointer, kept inside the window's right and bottom
// edges, at least 200 px wide and wider when its longest label needs it,
// so that no label wraps.
//
//   const ContextMenuLook look{font, text, background, border, hover};
//   auto box = context_menu_box(window, look, labels, click, estimated_height)
//                  .id("menu")
//                  .child(context_menu_row(look.hover, "menu-copy", "Copy path").on_mouse_down(...))
//                  .child(context_menu_separator(look.border));
//
// The box names its font itself: a box drawn in the top layer starts from
// the window's base text style, not from its opener's, and the labels must
// be drawn in the font they were measured in. UI thread only.

#include <span>
#include <string>
#include <string_view>

#include "ui/color.hpp"
#include "ui/div.hpp"
#include "ui/font.hpp"
#include "ui/geometry.hpp"

namespace ui {

class Window;

// The box is this wide unless a label needs more.
inline constexpr float context_menu_min_width_px = 200;
// The labels' text size.
inline constexpr float context_menu_text_px = 13;
// The box stays this far inside the window's right and bottom edges.
inline constexpr float context_menu_edge_px = 8;

struct ContextMenuLook {
  Font font;  // family and weight of the labels
  Hsla text, background, border, hover;
};

// The box's width: context_menu_min_width_px, or, when the longest label
// (px, at context_menu_text_px) would wrap in that, the label plus the
// row's and the box's padding and border, rounded up to a whole pixel.
float context_menu_width(float longest_label_px, float rem_px);

// The widest of `labels` in `font` at context_menu_text_px, measured by
// the window's text system.
float context_menu_label_width(Window& window, const Font& font, std::span<const std::string_view> labels);

// Top-left of a box of size `box` opened at `click`: kept
// context_menu_edge_px inside the right and bottom edges, never clamped at
// the left or top.
Point context_menu_origin(Point click, Size viewport, Size box);

// The box, without rows or listeners: placed at `click` (see
// context_menu_origin, with `height` the caller's estimate of the box's
// height), as wide as context_menu_width gives for the widest of `labels`,
// in look.font at context_menu_text_px, a column of rows.
Div context_menu_box(Window& window, const ContextMenuLook& look, std::span<const std::string_view> labels,
                     Point click, float height);

// One entry: the label padded in a rounded box that takes `hover` as its
// background under the pointer, with the pointing hand; the caller adds
// the press.
Div context_menu_row(Hsla hover, std::string_view id, std::string label);

// A 1-px line between groups of entries.
Div context_menu_separator(Hsla color);

}  // namespace ui

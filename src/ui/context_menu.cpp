/*
 * Builds the parts of a context menu as styled divs, keeping no state between calls.
 * context_menu_box measures the labels through the window's text shaper, turns the widest into a
 * box width, and uses that width to place the box. Rows are built separately but share the row
 * padding constant with the width sum, so the two stay in step.
 */
#include "ui/context_menu.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/text_element.hpp"
#include "ui/text_shaper.hpp"
#include "ui/window.hpp"

namespace ui {
namespace {

// A row's padding left and right and the box's on every side, in rem; the
// box's border in px. context_menu_width adds them around the label.
constexpr float row_padding_x_rem = 0.75f;
constexpr float box_padding_rem = 0.25f;
constexpr float box_border_px = 1;

}  // namespace

float context_menu_width(float longest_label_px, float rem_px) {
  // At a rem of 16 px this is 2 * (0.75 + 0.25) * 16 + 2 = 34, so labels up to 166 px keep the 200
  // px minimum, while 170.2 px gives 205.
  const float around = 2 * (row_padding_x_rem + box_padding_rem) * rem_px + 2 * box_border_px;
  return std::max(context_menu_min_width_px, std::ceil(longest_label_px + around));
}

float context_menu_label_width(Window& window, const Font& font, std::span<const std::string_view> labels) {
  TextRun run;
  run.font.family = font.family;
  run.font.weight = font.weight;
  float widest = 0;
  for (const std::string_view label : labels) {
    // The single run is reused, so its length must be reset to cover each label.
    run.length = label.size();
    widest = std::max(widest, window.text_shaper().shape_line(label, context_menu_text_px, {&run, 1})->width);
  }
  return widest;
}

Point context_menu_origin(Point click, Size viewport, Size box) {
  // In an 800 px wide viewport, a 200 px box clicked at x = 700 starts at 592.
  return {std::min(click.x, viewport.width - box.width - context_menu_edge_px),
          std::min(click.y, viewport.height - box.height - context_menu_edge_px)};
}

Div context_menu_box(Window& window, const ContextMenuLook& look, std::span<const std::string_view> labels,
                     Point click, float height) {
  const float width = context_menu_width(context_menu_label_width(window, look.font, labels), window.rem_size());
  const Point origin = context_menu_origin(click, window.viewport_size(), {width, height});
  // The height passed in only affects placement; the div itself gets no fixed height.
  return div()
      .absolute()
      .left(px(origin.x))
      .top(px(origin.y))
      .w(px(width))
      .p(rems(box_padding_rem))
      .rounded(6)
      .border(box_border_px)
      .border_color(look.border)
      .bg(look.background)
      .shadow(BoxShadow{Hsla{0, 0, 0, 0.1f}, {0, 10}, 15, -3})
      .shadow(BoxShadow{Hsla{0, 0, 0, 0.1f}, {0, 4}, 6, -4})
      .flex_col()
      .font_family(look.font.family)
      .font_weight(look.font.weight)
      .text_size(context_menu_text_px)
      .text_color(look.text);
}

Div context_menu_row(Hsla hover, std::string_view id, std::string label) {
  return div()
      .id(id)
      .p_x(rems(row_padding_x_rem))
      .p_y(rems(0.25f))
      .rounded(4)
      .cursor(CursorStyle::PointingHand)
      .hover([hover](VisualStyle& s) { s.background = hover; })
      .child(text(std::move(label)));
}

Div context_menu_separator(Hsla color) { return div().h(px(1)).m_y(rems(0.25f)).bg(color); }

}  // namespace ui

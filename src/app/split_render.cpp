// The active tab's split tree as elements: nested flex boxes sharing their
// length by ratio, a 1-px divider between neighbours with a grab handle
// that starts a divider drag, and per pane a bordered box whose colour
// carries the failure flash, broadcast, the ssh host's accent and the
// focus. UI thread only.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/status_bar.hpp"
#include "app/zelta.hpp"
#include "config/theme/parse_color.hpp"
#include "ui/div.hpp"
#include "ui/window.hpp"

namespace zelta::app {
namespace {

using Cx = Zelta::Cx;

// Floor for a child's grow factor, so a zero or broken ratio still leaves it a sliver of the
// length.
constexpr float min_child_share = 0.0001f;
constexpr float grab_thickness = 7;
// Centres the 7-px handle on the 1-px line: for a line at x = 100 it covers 97 to 104, three
// pixels on either side.
constexpr float grab_offset = -3;

// The divider line; its grab handle is drawn in the top layer so that the
// pane after it, painted later, does not cover the handle's far half.
class DividerLine final : public ui::Element {
 public:
  // The handle comes as a function rather than an element because its length is only known once
  // the line has its bounds. Without one, just the line is drawn.
  DividerLine(ui::AnyElement line, bool across, std::optional<std::function<ui::AnyElement(ui::Bounds)>> handle)
      : line_(std::move(line)), across_(across), handle_(std::move(handle)) {}
  // Only the line takes part in layout, so the wider handle takes no space from the panes.
  ui::LayoutId request_layout(ui::Window& window, ui::App& app) override {
    return window.request_layout(ui::LayoutStyle{}, {line_.request_layout(window, app)});
  }
  void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override {
    line_.prepaint(window, app);
    // The handle is laid out alone, so it is placed by its origin here:
    // centred on the line.
    if (!handle_) return;
    const ui::Point origin = across_ ? ui::Point{bounds.origin.x + grab_offset, bounds.origin.y}
                                    : ui::Point{bounds.origin.x, bounds.origin.y + grab_offset};
    window.defer_draw((*handle_)(bounds), origin);
  }
  void paint(ui::Bounds, ui::Window& window, ui::App& app) override { line_.paint(window, app); }

 private:
  ui::AnyElement line_;
  bool across_;
  std::optional<std::function<ui::AnyElement(ui::Bounds)>> handle_;
};

// Path {1, 0} gives "divider-1-0" and the root split plain "divider". Together with the gap's
// index this keeps handle ids distinct across nested splits.
std::string divider_name(const panes::Path& path) {
  std::string name = "divider";
  for (std::size_t step : path) name += "-" + std::to_string(step);
  return name;
}

}  // namespace

// `path` leads to the split and `index` is the child before the gap. Both are captured by value,
// since the press comes after this render has returned.
ui::AnyElement Zelta::render_divider(const panes::Path& path, std::size_t index, panes::Axis axis, ui::Hsla colour,
                                     Cx& cx) {
  const bool across = axis == panes::Axis::Horizontal;
  auto line = ui::div().bg(colour).grow(0).shrink(0);
  line = across ? std::move(line).w(ui::px(1)).h_full() : std::move(line).h(ui::px(1)).w_full();
  // While anything else holds the pointer or the keys, the gap is inert.
  std::optional<std::function<ui::AnyElement(ui::Bounds)>> handle;
  if (chrome_handles_live()) {
    handle = [listener = cx.listener([path, index, axis](Zelta& root, const ui::MouseDownEvent& e, ui::Window&,
                                                          Cx& c) {
                // The handle overlaps the panes on both sides, so the press must not travel on to
                // them.
                c.app().stop_propagation();
                root.press_divider(path, index, axis, e.position, c);
              }),
              name = divider_name(path), index, across](ui::Bounds bounds) -> ui::AnyElement {
      auto grab = ui::div().id(name, index);
      grab = across ? std::move(grab)
                          .w(ui::px(grab_thickness))
                          .h(ui::px(bounds.size.height))
                          .cursor(ui::CursorStyle::ResizeLeftRight)
                    : std::move(grab)
                          .h(ui::px(grab_thickness))
                          .w(ui::px(bounds.size.width))
                          .cursor(ui::CursorStyle::ResizeUpDown);
      return std::move(grab).on_mouse_down(ui::MouseButton::Left, listener);
    };
  }
  return DividerLine(std::move(line), across, std::move(handle));
}

// Starts a drag, or does nothing if any check fails. The path was recorded at render time and the
// layout may have changed since, so every step is checked again on the way down.
void Zelta::press_divider(const panes::Path& path, std::size_t index, panes::Axis axis, ui::Point at, Cx& cx) {
  const Tab& tab = active_tab();
  const panes::Node<PaneId>* node = &tab.layout;
  for (std::size_t step : path) {
    const auto* split = node->split();
    if (split == nullptr || step >= split->children.size()) return;
    node = &split->children[step];
  }
  const auto* split = node->split();
  // The gap lies between children index and index + 1, so both must exist, and the ratios must
  // pair with the children because they are indexed below.
  if (split == nullptr || index + 1 >= split->children.size() || split->ratios.size() != split->children.size())
    return;
  // The child may itself be split along the same axis: measure all of it.
  const std::vector<PaneId> child = panes::leaves_in_order(split->children[index]);
  if (child.empty()) return;
  std::vector<ui::Bounds> bounds;
  for (PaneId id : child) {
    // One unmeasured pane cancels the press, as the child's length would otherwise come out wrong.
    const std::optional<ui::Bounds> b = pane_metrics(id, cx.app());
    if (!b) return;
    bounds.push_back(*b);
  }
  const auto first = pane(child.front());
  const auto& grid = first->read(cx.app()).grid_layout;
  if (!grid) return;
  const std::optional<float> extent = divider_extent(bounds, axis, split->ratios[index]);
  if (!extent) return;
  const bool across = axis == panes::Axis::Horizontal;
  const auto& padding = config_->window.padding;
  // The least length a side keeps, in pixels: padding on both sides, the minimum cells, and 2 for
  // the pane's border. With 8-px padding, 9-px cells and a 10-column minimum it would be 16 + 90 +
  // 2 = 108, a share of 0.1 in an extent of 1080.
  const float keep = across ? 2 * padding.x_px() + min_pane_columns * grid->cell_width + 2
                            : 2 * padding.y_px() + min_pane_rows * grid->cell_height + 2;
  // The drag keeps its own copy of the starting ratios and the pointer's position along the axis.
  // The cap on the minimum share matters when the extent is short and `keep` would claim too much
  // of it.
  divider_drag_ = DividerDrag{path,  split->ratios, index, across ? at.x : at.y, *extent,
                              std::min(keep / *extent, max_min_share), axis};
  cx.notify();
}

// Recurses down the tree, adding one child index to `path` per level; press_divider walks the same
// path back to the split.
ui::AnyElement Zelta::render_split(const panes::Node<PaneId>& node, const panes::Path& path, ui::Hsla focus_colour,
                                   std::optional<ui::FocusId> focused, const ChromeColors& colors,
                                   ui::Window& window, Cx& cx) {
  if (const auto* split = node.split()) {
    const bool across = split->axis == panes::Axis::Horizontal;
    auto box = ui::div().size_full();
    box = across ? std::move(box).flex_row() : std::move(box).flex_col();
    const std::size_t count = split->children.size();
    for (std::size_t i = 0; i < count; ++i) {
      // The divider before child i belongs to gap i - 1, so n children get n - 1 dividers.
      if (i > 0) box = std::move(box).child(render_divider(path, i - 1, split->axis, colors.split_divider, cx));
      float ratio = i < split->ratios.size() ? split->ratios[i] : 1.0f / static_cast<float>(count);
      // Written as a negated comparison so that NaN, which fails every comparison, is also
      // replaced.
      if (!(ratio >= min_child_share)) ratio = min_child_share;
      panes::Path inner = path;
      inner.push_back(i);
      // A zero basis makes the ratios alone share the length left by the dividers: 0.25 and 0.75
      // across 801 px, less one divider, give 200 and 600.
      auto cell = ui::div().grow(ratio).shrink(1).basis(ui::px(0)).overflow_hidden();
      // The zero minimum lets a cell become smaller than its content, which would otherwise push
      // the split off its ratios.
      cell = across ? std::move(cell).h_full().min_w(ui::px(0)) : std::move(cell).w_full().min_h(ui::px(0));
      box = std::move(box).child(
          std::move(cell).child(render_split(split->children[i], inner, focus_colour, focused, colors, window, cx)));
    }
    return box;
  }

  const PaneId id = *node.leaf();
  auto p = pane(id);
  // A leaf whose pane is gone still fills its place, under the same id.
  if (!p) return ui::div().id("pane", static_cast<std::size_t>(id)).size_full();
  const terminal::TerminalPane& pane_state = p->read(cx.app());
  const Tab& tab = active_tab();
  // Counted over the tab's whole layout, not the node being drawn.
  const std::size_t pane_count = panes::leaves_in_order(tab.layout).size();

  PaneBorderState state;
  const auto flash = pane_highlights_.find(id);
  // The map holds the time a flash ends, so an entry left in it past that time has no effect.
  state.flashing = flash != pane_highlights_.end() && flash->second > cx.app().now();
  state.broadcast = tab.broadcast;
  state.focused = focused && pane_state.focus.id() == *focused;
  // A lone pane shows focus only while the drawer is open, when there is something else to tell it
  // from.
  state.shows_focus = state.focused && (pane_count >= 2 || drawer_open_);
  if (pane_state.foreground && pane_state.foreground->ssh_host) {
    if (auto accent = match_ssh_host(config_->ssh.hosts, *pane_state.foreground->ssh_host)) {
      // A colour that does not parse leaves the accent unset, and the border falls to the other
      // states.
      if (auto parsed = config::parse_color(*accent)) state.ssh_accent = *parsed;
    }
  }
  const std::optional<ui::Hsla> border = pane_border_color(state, colors, focus_colour);

  auto inner = ui::div().size_full().child(ui::AnyElement(*p));
  const float dim = config_->window.inactive_pane_alpha();
  // Dimming follows the tab's focused pane, whereas the border follows the window's focus. It is
  // applied to the inner box, so the border keeps its full strength.
  if (pane_count >= 2 && !tab.zoomed && id != tab.focused && dim < 1) inner = std::move(inner).opacity(dim);
  // The border is present even when transparent, so a change of state recolours it without
  // resizing the pane's content.
  return ui::div()
      .id("pane", static_cast<std::size_t>(id))
      .size_full()
      .border(1)
      .border_color(border.value_or(ui::Hsla{0, 0, 0, 0}))
      .overflow_hidden()
      .bg(colors.window_background)
      .child(std::move(inner));
}

}  // namespace zelta::app

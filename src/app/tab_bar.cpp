// The tab bar: the 30-px strip above the panes with one tab per tab of the
// active workspace (number, status dot, title, ×), the "+" button and an
// inert filler; presses select, rename and close tabs, and a tab dragged
// onto another moves there. UI thread only.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/status_bar.hpp"
#include "app/tab_bar.hpp"
#include "app/zelta.hpp"
#include "terminal/mod/startup.hpp"
#include "ui/div.hpp"
#include "ui/text_element.hpp"

namespace zelta::app {

namespace {

// A long title (a long folder name, a title a program set) would otherwise
// take the bar from its neighbours while there is room to name them all.
constexpr float tab_title_max_rems = 24;
// What the active tab leaves for the "+" after it: its padding and glyph.
constexpr float add_button_room_px = 40;
// An inactive tab squeezed to a sliver keeps its left padding and a
// two-digit number in view, or, without numbers, a strip wide enough to hit.
constexpr float sliver_px = 24;
constexpr float sliver_without_number_px = 12;
// Past this the slivers narrow further rather than take the active tab's
// title down to its ×; below the thinnest they leave the rest to the clip.
constexpr float active_tab_min_px = 80;
constexpr float thinnest_sliver_px = 4;

// How wide each inactive tab may be squeezed: slivers stay drawn (their
// number and divider) instead of collapsing to nothing behind the active tab.
float sliver_width(float room, std::size_t inactive, bool numbered) {
  if (inactive == 0) return 0;
  const float wanted = numbered ? sliver_px : sliver_without_number_px;
  const float share = (room - active_tab_min_px) / static_cast<float>(inactive);
  return std::clamp(share, thinnest_sliver_px, wanted);
}

using Cx = Zelta::Cx;

}  // namespace

ui::AnyElement TabDragLabel::render(ui::Window&, ui::Context<TabDragLabel>&) {
  return ui::div()
      .id("tab-drag-label")
      .p_x(ui::rems(0.5f))
      .p_y(ui::rems(0.25f))
      .rounded(6)
      .bg(black)
      .text_color(ui::Hsla{0, 0, 1, 1})
      .text_size(12)
      .child(ui::text(std::string(*title)));
}

void Zelta::press_tab(std::size_t index, int click_count, ui::Window& window, Cx& cx) {
  if (click_count >= 2) {
    open_rename_tab_prompt(index, window, cx);
    return;
  }
  select_tab(index, window, cx);
}

void Zelta::press_tab_close(PaneId pane, ui::Window& window, Cx& cx) {
  const auto found = find_pane(pane);
  if (!found) return;
  const auto [w, t] = *found;
  if (workspaces_.at(w).tabs.size() > 1) {
    close_tab(w, t, window, cx);
  } else if (!close_last_tab(w, window, cx)) {
    window.close();
  }
  cx.notify();
}

ui::AnyElement Zelta::render_tab_bar(const ChromeColors& colors, float width, Cx& cx) {
  auto on = [&cx](auto f) { return cx.listener(std::move(f)); };
  const bool status_top =
      status_bar_visible() && config_->status_bar.position == config::StatusBarPosition::Top;
  const bool menu_room = !drawer_open_ && !status_top;
  const Workspace& workspace = workspaces_.at(active_workspace_);
  const float tabs_room = std::max(0.0f, width - (menu_room ? menu_button_room : 0.0f) - add_button_room_px);
  const std::size_t inactive = workspace.tabs.empty() ? 0 : workspace.tabs.size() - 1;
  const float sliver = sliver_width(tabs_room, inactive, config_->tabs.show_numbers);
  const float active_tab_room = std::max(0.0f, tabs_room - sliver * static_cast<float>(inactive));
  auto bar = ui::div()
                 .id("tab-bar")
                 .grow(0)
                 .shrink(0)
                 .h(ui::px(tab_bar_height))
                 .flex_row()
                 .items(ui::Align::Center)
                 .border_b(1)
                 .border_color(colors.divider)
                 .text_size(12);
  // The corner under the application menu button.
  if (menu_room)
    bar = std::move(bar).child(
        ui::div().id("menu-room").shrink(0).w(ui::px(menu_button_room)).h_full().bg(colors.tab_bar));

  for (std::size_t i = 0; i < workspace.tabs.size(); ++i) {
    const Tab& tab = workspace.tabs[i];
    const bool active = i == workspace.active_tab;
    const ui::Hsla text = active ? colors.foreground : colors.muted;

    std::vector<TabPaneState> states;
    for (PaneId id : panes::leaves_in_order(tab.layout)) {
      auto p = pane(id);
      if (!p) continue;
      const terminal::TerminalPane& live = p->read(cx.app());
      states.push_back({command_running(id, cx.app()) && !own_viewer_running(live), &live.command_log});
    }
    const TabDot dot = tab_dot(states, active, tab.activity);
    std::string title = pane_display_title(*this, tab, cx.app());

    // The tab's contents; the box around them (below) is what the bar
    // squeezes, and it has no padding of its own, so a squeezed tab is
    // exactly as wide as it is drawn and never reaches over the next.
    auto element = ui::div()
                       .h_full()
                       .grow(1)
                       .shrink(1)
                       .min_w(ui::px(0))
                       .p_x(ui::rems(0.75f))
                       .flex_row()
                       .items(ui::Align::Center)
                       .gap(ui::rems(0.5f))
                       .text_color(text);
    if (config_->tabs.show_numbers)
      element = std::move(element).child(
          ui::div().id("tab-number", i).shrink(0).text_size(10).text_color(colors.muted).child(
              ui::text(std::to_string(i + 1))));
    if (dot != TabDot::None) {
      const ui::Hsla dot_colour = dot == TabDot::Running ? colors.accent
                                  : dot == TabDot::Failed ? colors.red
                                                          : colors.muted;
      element = std::move(element).child(
          ui::div().id("tab-dot").shrink(0).w(ui::px(6)).h(ui::px(6)).rounded(9999).bg(dot_colour));
    }
    element = std::move(element)
                  // One line cut with an ellipsis: a crowded bar squeezes
                  // the tabs, and a wrapped title would spill out of the bar.
                  .child(ui::div().shrink(1).min_w(ui::px(0)).max_w(ui::rems(tab_title_max_rems)).child(
                      ui::text(title).truncate()))
                  .child(ui::div()
                             .id("tab-close", i)
                             .text_color(colors.muted)
                             .cursor(ui::CursorStyle::PointingHand)
                             .on_mouse_down(ui::MouseButton::Left,
                                            on([pane = tab.focused](Zelta& root, const ui::MouseDownEvent&,
                                                                    ui::Window& w, Cx& c) {
                                              c.app().stop_propagation();
                                              root.press_tab_close(pane, w, c);
                                            }))
                             .child(ui::text("\u00d7")));
    // A crowded bar squeezed every title alike until each was a lone "…":
    // the active tab keeps its width (up to the room the bar has besides
    // the "+" and the slivers), so the tab the user is in stays named, and
    // the others give way down to slivers, their contents clipped. The
    // divider is the box's own, so a sliver whose contents are clipped
    // still shows where it ends.
    auto box = ui::div()
                   .id("tab", i)
                   .h_full()
                   .flex_row()
                   .min_w(ui::px(active ? 0 : sliver))
                   .overflow_x_hidden()
                   .border_r(1)
                   .border_color(colors.divider)
                   .cursor(ui::CursorStyle::PointingHand)
                   .bg(active ? colors.window_background : colors.tab_bar);
    box = active ? std::move(box).shrink(0).max_w(ui::px(active_tab_room)) : std::move(box).shrink(1);
    box = std::move(box)
                  .child(std::move(element))
                  .on_mouse_down(ui::MouseButton::Left,
                                 on([i](Zelta& root, const ui::MouseDownEvent& e, ui::Window& w, Cx& c) {
                                   root.press_tab(i, e.click_count, w, c);
                                 }))
                  .on_drag(DraggedTab{i},
                           [title = std::make_shared<const std::string>(std::move(title))](
                               const DraggedTab&, ui::Point, ui::Window&, ui::App& app) {
                             return app.new_entity<TabDragLabel>(
                                 [&](ui::Context<TabDragLabel>&) { return TabDragLabel{title}; });
                           })
                  .on_drop<DraggedTab>(on([i](Zelta& root, const DraggedTab& dragged, ui::Window&, Cx& c) {
                    root.move_tab(dragged.index, i, c);
                  }));
    bar = std::move(bar).child(std::move(box));
  }

  bar = std::move(bar)
            .child(ui::div()
                       .id("tab-add")
                       .p_x(ui::rems(0.75f))
                       .h_full()
                       .flex_row()
                       .items(ui::Align::Center)
                       .bg(colors.tab_bar)
                       .text_color(colors.muted)
                       .cursor(ui::CursorStyle::PointingHand)
                       .on_mouse_down(ui::MouseButton::Left,
                                      on([](Zelta& root, const ui::MouseDownEvent&, ui::Window& w, Cx& c) {
                                        root.new_tab(w, c);
                                      }))
                       .child(ui::text("+")))
            .child(ui::div().id("tab-filler").grow(1).shrink(1).basis(ui::px(0)).h_full().bg(colors.tab_bar));
  return bar;
}

}  // namespace zelta::app

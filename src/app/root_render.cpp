// The root view's render: the bookkeeping each frame does on the window,
// then the element tree from the outside in: the status bar on top, the
// main row (drawer, tab bar, panes), the status bar at the bottom, and the
// layers above (toasts, the menu button, the update pill, the two menus,
// the drag layer, the overlay and the veil of an inactive window). The
// root element carries the window-level action listeners. UI thread only.

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/chrome.hpp"
#include "app/root_actions.hpp"
#include "app/status_bar.hpp"
#include "app/toasts.hpp"
#include "app/window_open.hpp"
#include "app/workspaces_panel.hpp"
#include "app/zelta.hpp"
#include "config/schema/font.hpp"
#include "config/schema/load.hpp"
#include "keymap/actions.hpp"
#include "terminal/mod/render.hpp"
#include "ui/div.hpp"

namespace zelta::app {
namespace {

using Cx = Zelta::Cx;

// ---- The root element's own listeners ----

ui::Div with_window_actions(ui::Div e, Cx& cx) {
  using W = ui::Window;
  e = on_root_action<zelta::NewWindow>(std::move(e), cx, [](Zelta& root, W&, Cx& c) {
    std::optional<std::string> directory = root.active_pane().read(c.app()).cwd;
    c.app().defer([directory = std::move(directory)](ui::App& app) mutable {
      config::LoadedConfig loaded = config::load_config();
      auto opened = open_window(app, {std::move(loaded.config), std::move(loaded.message), std::move(directory),
                                      std::nullopt, false});
      if (!opened) std::fprintf(stderr, "zelta: failed to open window: %s\n", opened.error().c_str());
    });
  });
  e = on_root_action<zelta::CloseWindow>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) {
    if (!r.close_pane(r.active_pane_id(), w, c)) w.close();
  });
  e = on_root_action<zelta::ClosePane>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) {
    if (!r.close_pane(r.active_pane_id(), w, c)) w.close();
  });
  e = on_root_action<zelta::ToggleFullscreen>(std::move(e), cx, [](Zelta&, W& w, Cx&) { w.toggle_fullscreen(); });
  e = on_root_action<zelta::Zoom>(std::move(e), cx, [](Zelta&, W& w, Cx&) { w.zoom(); });
  e = on_root_action<zelta::Minimize>(std::move(e), cx, [](Zelta&, W& w, Cx&) { w.minimize(); });
  e = on_root_action<zelta::SelectTheme>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.open_theme_picker(w, c); });
  e = on_root_action<zelta::About>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.open_about(w, c); });
  e = on_root_action<zelta::ShowAppMenu>(std::move(e), cx, [](Zelta& r, W&, Cx& c) { r.toggle_app_menu(c); });
  e = on_root_action<zelta::PaneBroadcast>(std::move(e), cx, [](Zelta& r, W&, Cx& c) { r.toggle_broadcast(c); });
  e = on_root_action<zelta::SplitLeft>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.split_focused_pane(0, w, c); });
  e = on_root_action<zelta::SplitRight>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.split_focused_pane(1, w, c); });
  e = on_root_action<zelta::SplitUp>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.split_focused_pane(2, w, c); });
  e = on_root_action<zelta::SplitDown>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.split_focused_pane(3, w, c); });
  e = on_root_action<zelta::FocusPaneLeft>(std::move(e), cx,
                                           [](Zelta& r, W& w, Cx& c) { r.focus_neighbour_pane(0, w, c); });
  e = on_root_action<zelta::FocusPaneRight>(std::move(e), cx,
                                            [](Zelta& r, W& w, Cx& c) { r.focus_neighbour_pane(1, w, c); });
  e = on_root_action<zelta::FocusPaneUp>(std::move(e), cx,
                                         [](Zelta& r, W& w, Cx& c) { r.focus_neighbour_pane(2, w, c); });
  e = on_root_action<zelta::FocusPaneDown>(std::move(e), cx,
                                           [](Zelta& r, W& w, Cx& c) { r.focus_neighbour_pane(3, w, c); });
  return e;
}

// The pane a tab shows alone: its zoomed pane, while that is still one of
// `leaves`, the tab's panes.
std::optional<PaneId> shown_zoom(const Tab& tab, const std::vector<PaneId>& leaves) {
  if (tab.zoomed && std::find(leaves.begin(), leaves.end(), *tab.zoomed) != leaves.end()) return tab.zoomed;
  return std::nullopt;
}

}  // namespace

float Zelta::drawer_width_for(float viewport_width) const {
  return app::drawer_width(drawer_width_, config_->tree.width, viewport_width);
}

ui::Size Zelta::lone_pane_size(ui::Size viewport) const {
  return lone_pane_box(viewport, drawer_open_ ? std::optional(drawer_width_for(viewport.width)) : std::nullopt,
                       tab_bar_visible(), status_bar_visible());
}

bool Zelta::chrome_handles_live() const {
  return !overlay_ && !workspace_menu_ && !open_app_menu_ && !divider_drag_ && !drawer_drag_;
}

void Zelta::press_drawer_edge(int click_count, Cx& cx) {
  if (click_count >= 2) {
    drawer_drag_ = false;
    reset_drawer_width();
  } else {
    drawer_drag_ = true;
  }
  cx.notify();
}

void Zelta::drag_pointer_move(ui::Point at, ui::Window& window, Cx& cx) {
  if (drawer_drag_) {
    const float upper = window.viewport_size().width - drawer_keeps_for_panes;
    drawer_width_ = std::max(drawer_min_width, std::min(at.x, upper));
    cx.notify();
    return;
  }
  if (!divider_drag_) return;
  const DividerDrag& drag = *divider_drag_;
  const float coordinate = drag.axis == panes::Axis::Horizontal ? at.x : at.y;
  const float delta = (coordinate - drag.start) / drag.extent;
  Workspace& workspace = workspaces_.at(active_workspace_);
  panes::Node<PaneId>& layout = workspace.tabs.at(workspace.active_tab).layout;
  panes::Node<PaneId>* node = &layout;
  for (std::size_t step : drag.path) {
    auto* split = node->split();
    if (split == nullptr || step >= split->children.size()) return;
    node = &split->children[step];
  }
  auto* split = node->split();
  if (split == nullptr) return;
  // Every move starts from the ratios of the press, so the pointer brought
  // back to where it pressed gives them back exactly.
  if (split->ratios.size() == drag.ratios.size()) split->ratios = drag.ratios;
  panes::move_divider(layout, drag.path, drag.path.size(), drag.index, delta, drag.minimum);
  cx.notify();
}

std::vector<PaneId> Zelta::drawn_panes() const {
  const Tab& tab = active_tab();
  std::vector<PaneId> leaves = panes::leaves_in_order(tab.layout);
  if (const std::optional<PaneId> zoomed = shown_zoom(tab, leaves)) return {*zoomed};
  return leaves;
}

void Zelta::frame_bookkeeping(ui::Window& window, Cx& cx) {
  Workspace& workspace = workspaces_.at(active_workspace_);
  Tab& tab = workspace.tabs.at(workspace.active_tab);

  // Panes drawn at the last frame and not at this one are told so.
  std::vector<PaneId> drawn = drawn_panes();
  for (PaneId id : drawn_panes_) {
    if (std::find(drawn.begin(), drawn.end(), id) != drawn.end()) continue;
    if (auto p = pane(id)) p->update(cx.app(), terminal::pane_hidden);
  }
  drawn_panes_ = std::move(drawn);

  // Focus follow: a click into a pane moved the keys there.
  for (PaneId id : panes::leaves_in_order(tab.layout)) {
    auto p = pane(id);
    if (!p || !p->read(cx.app()).focus.is_focused(window)) continue;
    if (id != tab.focused) {
      tab.focused = id;
      follow_focused_pane(cx);
    }
    break;
  }

  // The row the keys act on, or the active workspace, is brought into the
  // panel's view when it changes, or when the panel takes or gives up the
  // keys (the selection starts on the active row, which the wheel may have
  // scrolled away); in between, the wheel scrolls freely.
  const bool panel_keys = workspaces_focus_.is_focused(window);
  const std::pair reveal{panel_keys, panel_keys ? workspaces_selected_ : active_workspace_};
  if (reveal != workspaces_revealed_) {
    workspaces_revealed_ = reveal;
    workspaces_scroll_.scroll_to_item(reveal.second);
  }

  // The focus left the overlay (a click into a pane, a focus action): the
  // overlay goes, and a theme picker's preview is undone after this frame.
  if (overlay_ && !overlay_focus_.is_focused(window)) {
    overlays::ModalOverlay taken = std::move(*overlay_);
    overlay_.reset();
    if (auto* picker = std::get_if<overlays::ThemePicker>(&taken))
      cx.defer([saved = picker->saved_theme](Zelta& root, Cx& root_cx) { root.apply_config(saved, root_cx); });
  }

  tab.activity = false;

  // Only what changed goes to the window: the X11 title alone is three
  // property writes and a flush.
  const config::WindowConfig& wc = config_->window;
  const ui::WindowBackground background = !(wc.opacity < 1) ? ui::WindowBackground::Opaque
                                          : wc.blur         ? ui::WindowBackground::Blurred
                                                            : ui::WindowBackground::Transparent;
  if (sent_background_ != background) {
    sent_background_ = background;
    window.set_background_appearance(background);
  }
  if (auto p = pane(tab.focused)) {
    const std::string& title = p->read(cx.app()).title;
    if (sent_title_ != title) {
      sent_title_ = title;
      // A program's title goes to task bars and window lists: a direction
      // override there would show "EVIL<U+202E>txt.exe" as "EVILexe.txt".
      window.set_title(chrome_text(title));
    }
  }

  // A changed frame is saved a second later, once however many frames come
  // in between; an unchanged one schedules nothing.
  const Bounds4 frame = frame_to_save(window.bounds(), cx.app().platform().knows_window_positions(), saved_origin_,
                                      cx.app().primary_display_bounds());
  if (window_frame_ != frame) {
    window_frame_ = frame;
    if (!geometry_save_pending_) {
      geometry_save_pending_ = true;
      cx.spawn([](ui::WeakEntity<Zelta> weak, ui::AsyncApp app) -> ui::Async<> {
          co_await app.timer(geometry_save_delay);
          weak.update(app, [](Zelta& root, Cx&) {
            root.geometry_save_pending_ = false;
            root.save_window_geometry();
          });
        }).detach();
    }
  }

  // The tree's header leaves room for the menu button unless the status bar
  // holds the top; the tree hears of it only when that changes.
  const bool inset = drawer_open_ && !(status_bar_visible() &&
                                       config_->status_bar.position == config::StatusBarPosition::Top);
  if (tree_.read(cx.app()).header_inset != inset)
    tree_.update(cx.app(), [inset](tree::FileTree& tree, tree::FileTree::Cx& tcx) {
      tree.header_inset = inset;
      tcx.notify();
    });
}

ui::AnyElement Zelta::render_root_view(ui::Window& window, Cx& cx) {
  frame_bookkeeping(window, cx);

  const ChromeColors colors = chrome_colors();
  const config::WindowConfig& wc = config_->window;
  const ui::Size viewport = window.viewport_size();
  const bool status_shown = status_bar_visible();
  const bool status_top = status_shown && config_->status_bar.position == config::StatusBarPosition::Top;
  const float drawer_w = drawer_width_for(viewport.width);
  auto on = [&cx](auto f) { return cx.listener(std::move(f)); };

  // Drawer: the tree's view over the workspaces panel; its edge shows the
  // accent while either holds the keys.
  auto drawer = ui::div().id("drawer").grow(0).shrink(0).h_full().overflow_hidden().w(
      ui::px(drawer_open_ ? drawer_w : 0.0f));
  if (drawer_open_) {
    const bool drawer_focused = tree_focus().is_focused(window) || workspaces_focus_.is_focused(window);
    drawer = std::move(drawer)
                 .flex_col()
                 .border_r(1)
                 .border_color(drawer_focused ? colors.accent : colors.divider)
                 .child(ui::div()
                            .id("tree-box")
                            .grow(1)
                            .shrink(1)
                            .basis(ui::px(0))
                            .min_h(ui::px(0))
                            .overflow_hidden()
                            .child(tree_))
                 .child(render_workspaces_panel(*this, colors.window_background, window, cx));
  }

  // Panes: the zoomed pane alone while it is still in the layout.
  const Tab& tab = active_tab();
  const std::optional<PaneId> zoomed = shown_zoom(tab, panes::leaves_in_order(tab.layout));
  const panes::Node<PaneId> drawn = zoomed ? panes::Node<PaneId>(*zoomed) : tab.layout;
  auto panes_box = ui::div().id("panes").grow(1).shrink(1).basis(ui::px(0)).min_h(ui::px(0)).overflow_hidden().child(
      render_split(drawn, {}, colors.accent, window.focused(), colors, window, cx));

  auto content = ui::div().id("content").grow(1).shrink(1).basis(ui::px(0)).h_full().min_w(ui::px(0))
                     .overflow_hidden().flex_col();
  if (tab_bar_visible())
    content = std::move(content).child(render_tab_bar(colors, viewport.width - (drawer_open_ ? drawer_w : 0.0f), cx));
  content = std::move(content).child(std::move(panes_box));

  auto main_row = ui::div()
                      .id("main")
                      .grow(1)
                      .shrink(1)
                      .basis(ui::px(0))
                      .relative()
                      .flex_row()
                      .min_h(ui::px(0))
                      .child(std::move(drawer))
                      .child(std::move(content));
  if (drawer_open_ && chrome_handles_live()) {
    main_row = std::move(main_row).child(
        ui::div()
            .id("drawer-resize")
            .absolute()
            .top(ui::px(0))
            .bottom(ui::px(0))
            .left(ui::px(drawer_w - 4))
            .w(ui::px(7))
            .cursor(ui::CursorStyle::ResizeLeftRight)
            .on_mouse_down(ui::MouseButton::Left,
                           on([](Zelta& root, const ui::MouseDownEvent& e, ui::Window&, Cx& c) {
                             // The handle overlaps the tree's rows, the first
                             // tab and the pane: the press is the handle's alone.
                             c.app().stop_propagation();
                             root.press_drawer_edge(e.click_count, c);
                           })));
  }

  auto element = ui::div()
                     .id("root")
                     .key_context("Root")
                     .flex_col()
                     .size_full()
                     .relative()
                     .font_family(config_->font.family.front())
                     // Commands in the history, palette and finder are shown
                     // as the terminal shows them: "!=" stays two characters
                     // where the user turned ligatures off.
                     .font_features(config::build_terminal_font(config_->font, false, ui::FontStyle::Normal).features)
                     .text_size(13)
                     .text_color(colors.foreground);
  // A translucent window draws no background of its own: the panes and the
  // bars tint it.
  if (!(wc.opacity < 1)) element = std::move(element).bg(theme_->background);
  element = std::move(element)
                .on_mouse_up(ui::MouseButton::Left,
                             on([](Zelta& root, const ui::MouseUpEvent&, ui::Window&, Cx& c) {
                               root.commit_pending_saves(c);
                             }))
                .on_mouse_up_out(ui::MouseButton::Left,
                                 on([](Zelta& root, const ui::MouseUpEvent&, ui::Window&, Cx& c) {
                                   root.commit_pending_saves(c);
                                 }));

  if (status_top) element = std::move(element).child(render_status_bar(*this, window, cx));
  element = std::move(element).child(std::move(main_row));
  if (status_shown && !status_top) element = std::move(element).child(render_status_bar(*this, window, cx));
  element = std::move(element).child(render_toast_stack(*this, cx));
  element = std::move(element).child(render_app_menu_button(colors, cx));
  if (auto pill = render_update_pill(*this, cx)) element = std::move(element).child(std::move(*pill));
  if (workspace_menu_ && workspace_menu_->workspace < workspaces_.size())
    element = std::move(element).child(render_workspace_menu(colors, window, cx));
  if (open_app_menu_) element = std::move(element).child(render_app_menu(colors, window, cx));
  if (drawer_drag_ || divider_drag_) {
    const bool vertical = !drawer_drag_ && divider_drag_->axis == panes::Axis::Vertical;
    element = std::move(element).child(
        ui::div()
            .id("drag-layer")
            .absolute()
            .inset(ui::px(0))
            .cursor(vertical ? ui::CursorStyle::ResizeUpDown : ui::CursorStyle::ResizeLeftRight)
            .on_mouse_move(on([](Zelta& root, const ui::MouseMoveEvent& e, ui::Window& w, Cx& c) {
              root.drag_pointer_move(e.position, w, c);
            })));
  }
  if (overlay_) element = std::move(element).child(render_overlay(window, cx));
  if (auto veil = render_inactive_veil(*this)) element = std::move(element).child(std::move(*veil));
  element = with_window_actions(std::move(element), cx);
  return with_overlay_openers(with_root_actions(std::move(element), cx), cx);
}

}  // namespace zelta::app

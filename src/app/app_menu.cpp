// The window's own application menu (the ☰ button in the top-left corner
// and its two-column popup of menus and items with their key hints) and
// the workspace context menu the workspaces panel opens on a right-click.
// Both are drawn from root-view fields every frame. UI thread only.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/zelta.hpp"
#include "keymap/actions.hpp"
#include "keymap/app_menu.hpp"
#include "keymap/registry/action_registry.hpp"
#include "ui/context_menu.hpp"
#include "ui/div.hpp"
#include "ui/text_element.hpp"

namespace zelta::app {
namespace {

using Cx = Zelta::Cx;

constexpr float menu_radius = 6;
constexpr float row_radius = 4;
// The popup's left edge (under the menu button) and its headings column.
constexpr float app_menu_left_px = 6;
constexpr float app_menu_headings_px = 112;

ui::Div with_menu_shadow(ui::Div box) {
  return std::move(box)
      .shadow({black.with_alpha(0.1f), {0, 10}, 15, -3})
      .shadow({black.with_alpha(0.1f), {0, 4}, 6, -4});
}

}  // namespace

void Zelta::toggle_app_menu(Cx& cx) {
  open_app_menu_ = open_app_menu_ ? std::nullopt : std::optional<std::size_t>(0);
  cx.notify();
}

void Zelta::show_app_menu(std::size_t menu, Cx& cx) {
  if (!open_app_menu_ || *open_app_menu_ == menu) return;
  open_app_menu_ = menu;
  cx.notify();
}

void Zelta::close_app_menu(Cx& cx) {
  open_app_menu_.reset();
  cx.notify();
}

void Zelta::run_app_menu_item(const ui::BoxedAction& action, ui::Window& window, Cx& cx) {
  open_app_menu_.reset();
  window.dispatch_action(action);
  cx.notify();
}

void Zelta::open_workspace_menu(std::size_t workspace, ui::Point at, Cx& cx) {
  // The row the menu is for becomes the panel's selection; the active
  // workspace stays.
  workspaces_selected_ = workspace;
  workspace_menu_ = WorkspaceMenu{workspace, at};
  cx.notify();
}

void Zelta::close_workspace_menu(Cx& cx) {
  workspace_menu_.reset();
  cx.notify();
}

void Zelta::run_workspace_menu_entry(WorkspaceMenuEntry entry, std::size_t workspace, ui::Window& window, Cx& cx) {
  workspace_menu_.reset();
  cx.notify();
  if (workspace >= workspaces_.size()) return;
  switch (entry) {
    case WorkspaceMenuEntry::Rename:
      workspaces_selected_ = workspace;
      window.focus(workspaces_focus_);
      open_rename_workspace_prompt(workspace, window, cx);
      break;
    case WorkspaceMenuEntry::Pin:
      set_workspace_pinned(workspace, !workspaces_[workspace].pinned, cx);
      break;
    case WorkspaceMenuEntry::Startup:
      workspaces_selected_ = workspace;
      open_startup_editor(workspace, window, cx);
      break;
    case WorkspaceMenuEntry::Delete:
      workspaces_selected_ = workspace;
      delete_pending_ = true;
      window.focus(workspaces_focus_);
      break;
  }
}

ui::AnyElement Zelta::render_app_menu_button(const ChromeColors& colors, Cx& cx) {
  const bool open = open_app_menu_.has_value();
  const ui::Hsla lit = colors.foreground.with_alpha(0.1f);
  auto button = ui::div()
                    .id("app-menu-button")
                    .absolute()
                    .top(ui::px(4))
                    .left(ui::px(6))
                    .w(ui::px(22))
                    .h(ui::px(22))
                    .rounded(menu_radius)
                    .flex_row()
                    .items(ui::Align::Center)
                    .justify(ui::Justify::Center)
                    .text_size(13)
                    .cursor(ui::CursorStyle::PointingHand)
                    .text_color(open ? colors.foreground : blend(colors.foreground, colors.background, 0.4f))
                    .hover([lit, fg = colors.foreground](ui::VisualStyle& s) {
                      s.text.color = fg;
                      s.background = lit;
                    })
                    .on_mouse_down(ui::MouseButton::Left,
                                   cx.listener([](Zelta& root, const ui::MouseDownEvent&, ui::Window&, Cx& c) {
                                     root.toggle_app_menu(c);
                                   }))
                    .child(ui::text("\uf0c9"));
  if (open) button = std::move(button).bg(lit);
  return button;
}

ui::AnyElement Zelta::render_app_menu(const ChromeColors& colors, ui::Window& window, Cx& cx) {
  auto on = [&cx](auto f) { return cx.listener(std::move(f)); };
  const std::vector<keymap::AppMenu> menus = keymap::app_menus();
  const std::size_t expanded = menus.empty() ? 0 : std::min(*open_app_menu_, menus.size() - 1);
  const auto close = on([](Zelta& root, const ui::MouseDownEvent&, ui::Window&, Cx& c) {
    c.app().stop_propagation();
    root.close_app_menu(c);
  });
  auto backdrop = ui::div()
                      .id("app-menu-backdrop")
                      .absolute()
                      .inset(ui::px(0))
                      .on_mouse_down(ui::MouseButton::Left, close)
                      .on_mouse_down(ui::MouseButton::Right, close)
                      // The focus stays where it was, so without the grab the
                      // keys would go on behind the menu: a terminal would send
                      // Escape to its program, Up and Enter would run the last
                      // command again, Ctrl+Shift+T would open a tab. The menu is
                      // worked with the pointer; its only keys are Escape and
                      // those bound to the menu's own toggle, which close it.
                      .grab_keys(on([](Zelta& root, const ui::KeyDownEvent& e, ui::Window& w, Cx& c) {
                        if (e.keystroke.key == "escape" && !e.keystroke.modifiers.any())
                          return root.close_app_menu(c);
                        std::vector<ui::Keystroke> typed;
                        for (const ui::KeyDownEvent& pending : w.pending_keystrokes())
                          typed.push_back(pending.keystroke);
                        typed.push_back(e.keystroke);
                        // Judged by the binding these keys run here, as the
                        // window will match them: the same keys may run
                        // another action in the focused part's table.
                        const ui::Keymap& keymap = c.app().keymap();
                        const ui::Keymap::Match m = keymap.match(typed, w.context_stack());
                        const bool toggles =
                            m.kind == ui::Keymap::Match::Kind::Complete
                                ? m.binding->action && *m.binding->action == zelta::ShowAppMenu{}
                                : m.kind == ui::Keymap::Match::Kind::Pending &&
                                      keymap.leads_to(zelta::ShowAppMenu{}, typed);
                        if (toggles) c.app().propagate();
                      }));

  auto headings = ui::div()
                      .id("app-menu-headings")
                      .grow(0)
                      .shrink(0)
                      .w(ui::px(app_menu_headings_px))
                      .p_y(ui::rems(0.25f))
                      .border_r(1)
                      .border_color(colors.menu_border)
                      .flex_col();
  for (std::size_t k = 0; k < menus.size(); ++k) {
    auto heading = ui::div()
                       .id("app-menu-heading", k)
                       .p_x(ui::rems(0.75f))
                       .p_y(ui::rems(0.25f))
                       .rounded(row_radius)
                       .flex_row()
                       .items(ui::Align::Center)
                       .justify(ui::Justify::SpaceBetween)
                       .cursor(ui::CursorStyle::PointingHand)
                       .on_hover(on([k](Zelta& root, const bool& hovered, ui::Window&, Cx& c) {
                         if (hovered) root.show_app_menu(k, c);
                       }))
                       .on_mouse_down(ui::MouseButton::Left,
                                      on([k](Zelta& root, const ui::MouseDownEvent&, ui::Window&, Cx& c) {
                                        root.show_app_menu(k, c);
                                      }))
                       .child(ui::text(std::string(menus[k].title)))
                       .child(ui::div().text_color(colors.muted).child(ui::text("\u203a")));
    if (k == expanded) {
      heading = std::move(heading).bg(colors.accent.with_alpha(0.16f));
    } else {
      heading = std::move(heading).hover([hover = colors.row_hover](ui::VisualStyle& s) { s.background = hover; });
    }
    headings = std::move(headings).child(std::move(heading));
  }

  // The popup stays inside the window: in a narrow one the items column
  // gives up its 240-px minimum and its rows cut the key hint first, then
  // the title, instead of running past the right edge.
  const float popup_max_w = std::max(0.0f, window.viewport_size().width - 2 * app_menu_left_px);
  const float items_min_w = std::clamp(popup_max_w - app_menu_headings_px - 2, 0.0f, 240.0f);
  auto items = ui::div()
                   .id("app-menu-items")
                   .grow(1)
                   .shrink(1)
                   .min_w(ui::px(items_min_w))
                   .p_y(ui::rems(0.25f))
                   .flex_col();
  if (!menus.empty()) {
    const auto& list = menus[expanded].items;
    for (std::size_t j = 0; j < list.size(); ++j) {
      const keymap::AppMenuItem& item = list[j];
      if (item.is_separator()) {
        items = std::move(items).child(
            ui::div().h(ui::px(1)).m_y(ui::rems(0.25f)).m_x(ui::rems(0.5f)).bg(colors.menu_border));
        continue;
      }
      auto row = ui::div()
                     .id("app-menu-item", expanded * 100 + j)
                     .p_x(ui::rems(0.75f))
                     .p_y(ui::rems(0.25f))
                     .rounded(row_radius)
                     .flex_row()
                     .items(ui::Align::Center)
                     .justify(ui::Justify::SpaceBetween)
                     .gap(ui::rems(1))
                     .cursor(ui::CursorStyle::PointingHand)
                     .hover([hover = colors.row_hover](ui::VisualStyle& s) { s.background = hover; })
                     .on_mouse_down(ui::MouseButton::Left,
                                    on([action = item.action](Zelta& root, const ui::MouseDownEvent&,
                                                              ui::Window& w, Cx& c) {
                                      root.run_app_menu_item(action, w, c);
                                    }))
                     .child(ui::div().shrink(1).min_w(ui::px(0)).child(ui::text(std::string(item.title)).truncate()));
      if (const keymap::ActionEntry* entry = keymap::find_action(*item.action)) {
        if (auto hint = keymap_->key_hint(entry->id))
          row = std::move(row).child(ui::div().grow(0).shrink(4).min_w(ui::px(0)).text_color(colors.muted).child(
              ui::text(std::move(*hint)).truncate()));
      }
      items = std::move(items).child(std::move(row));
    }
  }

  auto popup = with_menu_shadow(ui::div())
                   .id("app-menu")
                   .absolute()
                   // The rows, tabs and panes under the popup show no hover
                   // and raise no tooltip through it. (The backdrop beside
                   // it does not cover: a drag begun in a pane under it
                   // goes on reaching the pane.)
                   .occlude()
                   .top(ui::px(30))
                   .left(ui::px(app_menu_left_px))
                   .max_w(ui::px(popup_max_w))
                   .max_h(ui::px(std::max(window.viewport_size().height - 38, 60.0f)))
                   .overflow_hidden()
                   .rounded(menu_radius)
                   .border(1)
                   .border_color(colors.menu_border)
                   .bg(colors.menu_background)
                   .flex_row()
                   .items(ui::Align::Start)
                   .text_size(13)
                   .text_color(colors.foreground)
                   .on_mouse_down(ui::MouseButton::Left,
                                  on([](Zelta&, const ui::MouseDownEvent&, ui::Window&, Cx& c) {
                                    c.app().stop_propagation();
                                  }))
                   .child(std::move(headings))
                   .child(std::move(items));
  return ui::div().id("app-menu-layer").absolute().inset(ui::px(0)).child(std::move(backdrop)).child(std::move(popup));
}

ui::AnyElement Zelta::render_workspace_menu(const ChromeColors& colors, ui::Window& window, Cx& cx) {
  auto on = [&cx](auto f) { return cx.listener(std::move(f)); };
  const WorkspaceMenu menu = *workspace_menu_;
  const bool pinned = workspaces_.at(menu.workspace).pinned;
  // The backdrop closes the menu and lets the press go on to what is below.
  const auto close =
      on([](Zelta& root, const ui::MouseDownEvent&, ui::Window&, Cx& c) { root.close_workspace_menu(c); });
  auto backdrop = ui::div()
                      .id("ws-menu-backdrop")
                      .absolute()
                      .inset(ui::px(0))
                      .on_mouse_down(ui::MouseButton::Left, close)
                      .on_mouse_down(ui::MouseButton::Right, close);
  // The root's font, which the box inherits; the window's text style is
  // the base one while the root renders.
  ui::ContextMenuLook look;
  look.font.family = config_->font.family.front();
  look.font.weight = window.text_style().weight;
  look.text = colors.foreground;
  look.background = colors.menu_background;
  look.border = colors.menu_border;
  look.hover = colors.row_hover;
  auto entry = [&](std::string_view id, std::string_view label, WorkspaceMenuEntry which) {
    return ui::context_menu_row(look.hover, id, std::string(label))
        .on_mouse_down(ui::MouseButton::Left,
                       on([which, ws = menu.workspace](Zelta& root, const ui::MouseDownEvent&, ui::Window& w, Cx& c) {
                         root.run_workspace_menu_entry(which, ws, w, c);
                       }));
  };
  const std::string_view pin = pinned ? "Unpin" : "Pin";
  const std::string_view labels[] = {"Rename", pin, "Edit Startup Commands\u2026", "Delete"};
  auto card = ui::context_menu_box(window, look, labels, menu.at, workspace_menu_height_px)
                  .id("ws-menu")
                  .on_mouse_down(ui::MouseButton::Left,
                                 on([](Zelta&, const ui::MouseDownEvent&, ui::Window&, Cx& c) {
                                   c.app().stop_propagation();
                                 }))
                  .child(entry("ws-menu-rename", labels[0], WorkspaceMenuEntry::Rename))
                  .child(entry("ws-menu-pin", labels[1], WorkspaceMenuEntry::Pin))
                  .child(entry("ws-menu-startup", labels[2], WorkspaceMenuEntry::Startup))
                  .child(ui::context_menu_separator(look.border))
                  .child(entry("ws-menu-delete", labels[3], WorkspaceMenuEntry::Delete).text_color(colors.red));
  return ui::div().id("ws-menu-layer").absolute().inset(ui::px(0)).child(std::move(backdrop)).child(std::move(card));
}

}  // namespace zelta::app

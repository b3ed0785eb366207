#pragma once
// The workspaces panel in the drawer, below the file tree: one row per
// workspace (active, pinned, startup-command marks and a "×"), the "+" that
// adds one, the delete question; its pointer gestures (click, right-click
// for the workspace menu, drag onto another row to reorder) and the card
// that follows the pointer during that drag; the workspace menu itself.
// Rebuilt every frame from the root view; UI thread only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/zelta.hpp"
#include "config/theme/theme.hpp"
#include "ui/color.hpp"
#include "ui/div.hpp"
#include "ui/element.hpp"

namespace zelta::app {

inline constexpr float workspace_row_height_px = 26;
// The least and the room a dragged drawer width leaves the panes.
inline constexpr float min_drawer_width_px = 160;
inline constexpr float drawer_room_for_panes_px = 240;
// The drag card is as wide as a row: the drawer less the rows' margins,
// the drawer's border and a scrollbar's room.
inline constexpr float drag_card_inset_px = 17;
// The workspace menu's card and the room it assumes for itself, kept
// 8 px inside the window.
inline constexpr float workspace_menu_width_px = 200;
inline constexpr float workspace_menu_assumed_height_px = 130;
inline constexpr float workspace_menu_margin_px = 8;

// What a dragged row carries: its index.
struct DraggedWorkspace {
  std::size_t index = 0;
};

// The drawer's width: the width the user dragged, clamped to 160 ..
// max(160, viewport − 240), else [tree] width.
float drawer_width_px(const Zelta& root, float viewport_width);

// The panel: header with "+", rows, the delete question; the panel's focus,
// key context and listeners. `background` fills it.
ui::AnyElement render_workspaces_panel(const Zelta& root, ui::Hsla background, ui::Window& window, Zelta::Cx& cx);

// One entry of the workspace menu: padding, rounded corners, the hand
// cursor, `hover` behind it under the pointer, and the label.
ui::Div menu_row(ui::Hsla hover, std::string_view id, std::string label);

// The workspace menu's backdrop and card while the menu is open on a
// workspace that exists.
std::optional<ui::AnyElement> render_workspace_menu(const Zelta& root, ui::Window& window, Zelta::Cx& cx);

// The card under the pointer while a row is dragged: the name and the pin
// mark, kept 8 px from the window's left edge.
struct WsDragCard {
  std::shared_ptr<const std::string> name;
  std::shared_ptr<const std::string> font_family;
  config::ThemeRef theme;
  float width = 0;
  float grab_x = 0;
  bool pinned = false;

  ui::AnyElement render(ui::Window& window, ui::Context<WsDragCard>& cx);
};

}  // namespace zelta::app

#pragma once
// The workspaces panel in the drawer, below the file tree: one row per
// workspace (active, pinned, startup-command marks and a "×"), the "+" that
// adds one, the delete question; its pointer gestures (click, right-click
// for the workspace menu, drag onto another row to reorder) and the card
// that follows the pointer during that drag.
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
// The drag card is as wide as a row: the drawer less the rows' margins,
// the drawer's border and a scrollbar's room.
inline constexpr float drag_card_inset_px = 17;

// What a dragged row carries: its index.
struct DraggedWorkspace {
  std::size_t index = 0;
};

// The colours of a row: its tint (the selection, else the active one's, else
// none) and its text, each kept readable on the tint laid over the panel
// (`under`): on light themes the blends toward the background faded into
// it. Names at the main text's ratio, marks and × at the faint one.
struct WorkspaceRowColors {
  std::optional<ui::Hsla> tint;
  ui::Hsla under, name, mark, pin;
};
WorkspaceRowColors workspace_row_colors(const config::Theme& theme, bool active, bool selected);

// The panel: header with "+", rows, the delete question; the panel's focus,
// key context and listeners. `background` fills it.
ui::AnyElement render_workspaces_panel(const Zelta& root, ui::Hsla background, ui::Window& window, Zelta::Cx& cx);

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

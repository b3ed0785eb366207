// The command palette on the root view: opening it, ranking the registry's
// rows after every edit of its query, and running the chosen row the way a
// key binding would, after moving the focus to where the action works.
// UI thread only.

#include <utility>

#include "app/overlay_lists.hpp"
#include "app/zelta.hpp"
#include "keymap/registry/action_registry.hpp"

namespace zelta::app {

using namespace overlays;

void Zelta::open_palette(ui::Window& window, Cx& cx) {
  Palette palette;
  palette.restore_focus = current_focus_target(window);
  show_overlay(std::move(palette), window, cx);
  refresh_palette_results(cx);
}

void Zelta::refresh_palette_results(Cx& cx) {
  auto* palette = overlay_ ? std::get_if<Palette>(&*overlay_) : nullptr;
  if (palette == nullptr) return;
  palette->items = palette_items(palette->query.text, drawer_open_, *keymap_, recent_actions_);
  palette->selected = 0;
  palette->scroll = 0;
  cx.notify();
}

void Zelta::run_palette_selection(ui::Window& window, Cx& cx) {
  auto* palette = overlay_ ? std::get_if<Palette>(&*overlay_) : nullptr;
  if (palette == nullptr || palette->selected >= palette->items.size()) return;
  const keymap::ActionEntry* row = keymap::find_action(palette->items[palette->selected].id);
  if (row == nullptr) return;
  const FocusTarget saved = palette->restore_focus;
  overlay_.reset();
  record_recent_action(recent_actions_, row->id);
  switch (row->scope) {
    case keymap::ActionScope::FileTree:
      drawer_open_ = true;
      window.focus(tree_focus());
      break;
    case keymap::ActionScope::WorkspacesPanel:
      // A workspace action from the palette opens the drawer on the
      // current workspace.
      drawer_open_ = true;
      workspaces_selected_ = active_workspace_;
      window.focus(workspaces_focus_);
      break;
    default:
      close_overlay(saved, window, cx);
      break;
  }
  // Delivered after this update, along the path of the element just focused.
  window.dispatch_action(row->build());
  cx.notify();
}

}  // namespace zelta::app

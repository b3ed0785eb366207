// What the workspace, focus, chrome and font actions do: switching
// workspaces, the workspaces panel's selection and its delete question,
// moving the keys among the active pane, the tree and the panel, the
// drawer and bar toggles, and the text size of every pane of the window.

#include <utility>

#include "app/zelta.hpp"
#include "terminal/mod/font_size.hpp"

namespace zelta::app {

// ---- Workspaces ----

void Zelta::select_workspace(std::size_t index, ui::Window& window, Cx& cx) {
  // An index past the end is ignored, which also covers a selection left over an empty list.
  if (index >= workspaces_.size()) return;
  active_workspace_ = workspaces_selected_ = index;
  focus_pane(active_tab().focused, window, cx);
  cx.notify();
}

// Only the sign of `step` counts: the selection moves by one and stops at both ends. With three
// workspaces and the last selected, a step down gives min(2 + 1, 2) = 2. The check for an empty
// list keeps `size() - 1` from wrapping around.
void Zelta::move_workspaces_selection(int step, Cx& cx) {
  if (step < 0 && workspaces_selected_ > 0) --workspaces_selected_;
  if (step > 0 && !workspaces_.empty()) workspaces_selected_ = std::min(workspaces_selected_ + 1, workspaces_.size() - 1);
  cx.notify();
}

void Zelta::open_selected_workspace(ui::Window& window, Cx& cx) {
  select_workspace(workspaces_selected_, window, cx);
}

// Nothing is deleted yet. The flag makes `on_workspaces_key_down` treat the next key as the
// answer.
void Zelta::ask_delete_selected_workspace(Cx& cx) {
  delete_pending_ = true;
  cx.notify();
}

void Zelta::toggle_selected_workspace_pinned(Cx& cx) {
  if (workspaces_selected_ >= workspaces_.size()) return;
  set_workspace_pinned(workspaces_selected_, !workspaces_[workspaces_selected_].pinned, cx);
}

// Works in two stages: the first call withdraws a pending delete question and leaves the keys in
// the panel, the next one hands them to the active pane.
void Zelta::workspaces_escape(ui::Window& window, Cx& cx) {
  if (delete_pending_)
    delete_pending_ = false;
  else
    window.focus(active_pane().read(cx.app()).focus);
  cx.notify();
}

void Zelta::on_workspaces_key_down(const ui::KeyDownEvent& event, ui::Window& window, Cx& cx) {
  if (!delete_pending_) return;
  // Cleared before the key is looked at, so any key other than "y" answers no. The event stops
  // here either way, because an answer must not also act as an ordinary key.
  delete_pending_ = false;
  if (event.keystroke.key == "y") close_workspace(workspaces_selected_, window, cx);
  cx.app().stop_propagation();
  cx.notify();
}

// ---- Focus and chrome ----

void Zelta::focus_toggle(ui::Window& window, Cx& cx) {
  if (tree_focus().is_focused(window))
    focus_terminal(window, cx);
  else
    focus_tree(window, cx);
}

void Zelta::focus_tree(ui::Window& window, Cx& cx) {
  drawer_open_ = true;
  window.focus(tree_focus());
  cx.notify();
}

void Zelta::focus_terminal(ui::Window& window, Cx& cx) {
  // Directly, not through focus_pane: the tree and the status poll stay.
  window.focus(active_pane().read(cx.app()).focus);
  cx.notify();
}

void Zelta::focus_workspaces(ui::Window& window, Cx& cx) {
  drawer_open_ = true;
  workspaces_selected_ = active_workspace_;
  window.focus(workspaces_focus_);
  cx.notify();
}

void Zelta::toggle_drawer(ui::Window& window, Cx& cx) {
  drawer_open_ = !drawer_open_;
  // Closing the drawer hides the tree, so keys held there go back to the active pane. Keys held
  // elsewhere stay put.
  if (!drawer_open_ && tree_focus().is_focused(window)) window.focus(active_pane().read(cx.app()).focus);
  cx.notify();
}

void Zelta::reveal_in_tree(ui::Window& window, Cx& cx) {
  const std::optional<std::string> cwd = active_pane().read(cx.app()).cwd;
  // Without a known directory there is nothing to reveal, and the drawer stays as it was.
  if (!cwd) return;
  drawer_open_ = true;
  tree_.update(cx.app(), [&](tree::FileTree& tree, tree::FileTree::Cx& tcx) { tree.reveal_path(*cwd, tcx); });
  focus_tree(window, cx);
}

// The window's own choice wins over the configuration once a toggle has set it. With the bar
// enabled in the configuration, the first toggle stores false and the next stores true; neither
// returns to following the configuration.
bool Zelta::tab_bar_visible() const { return tab_bar_override_.value_or(config_->tabs.enabled); }
bool Zelta::status_bar_visible() const { return status_bar_override_.value_or(config_->status_bar.enabled); }

void Zelta::toggle_tab_bar(Cx& cx) {
  tab_bar_override_ = !tab_bar_visible();
  cx.notify();
}

void Zelta::toggle_status_bar(Cx& cx) {
  status_bar_override_ = !status_bar_visible();
  cx.notify();
}

// ---- Application ----

void Zelta::adjust_font_sizes(float step, Cx& cx) {
  // Walks the window's pane map rather than the layouts, so panes in hidden tabs and other
  // workspaces change too.
  for (const auto& [id, pane] : panes_.panes)
    pane.update(cx.app(), [step](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>& pcx) {
      terminal::adjust_font_size(p, step, pcx);
    });
}

void Zelta::reset_font_sizes(Cx& cx) {
  for (const auto& [id, pane] : panes_.panes)
    pane.update(cx.app(), [](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>& pcx) {
      terminal::reset_font_size(p, pcx);
    });
}

void Zelta::show_changelog(ui::Window& window, Cx& cx) { show_whats_new(window, cx); }

}  // namespace zelta::app

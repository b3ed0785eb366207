/*
 * Ties action types to calls on the root view. Both builders pass one element by value through a
 * chain of on_root_action calls, each of which takes it by move and hands it back with one more
 * listener. The handlers capture nothing and get the root as an argument, so the active tab or the
 * selected row is read when the action runs, not when the element is built. The panel's key
 * context is the exception: it is fixed at build time from the state of the root.
 */
#include "app/root_actions.hpp"

#include <cstddef>
#include <utility>

#include <fmt/core.h>

#include "app/site.hpp"
#include "keymap/actions.hpp"

namespace zelta::app {
namespace {

using Cx = Zelta::Cx;

// Tabs is given by the caller and N is deduced from the index sequence; both packs expand
// together, so a sequence of another length than the list of actions does not compile. The comma
// fold runs left to right and reassigns element at each step. Tab numbers start at 1: the first
// action has N = 0 and selects tab 1, the ninth has N = 8 and selects tab 9.
template <class... Tabs, std::size_t... N>
ui::Div select_tab_listeners(ui::Div element, Cx& cx, std::index_sequence<N...>) {
  ((element = on_root_action<Tabs>(std::move(element), cx,
                                   [](Zelta& r, ui::Window& w, Cx& c) { r.select_tab_number(N + 1, w, c); })),
   ...);
  return element;
}

// The same fold as for tabs, but select_workspace is given N itself, counted from 0:
// SelectWorkspace1 passes 0 and SelectWorkspace9 passes 8. The order of the actions in the
// caller's list therefore decides which workspace each one opens.
template <class... Workspaces, std::size_t... N>
ui::Div select_workspace_listeners(ui::Div element, Cx& cx, std::index_sequence<N...>) {
  ((element = on_root_action<Workspaces>(std::move(element), cx,
                                         [](Zelta& r, ui::Window& w, Cx& c) { r.select_workspace(N, w, c); })),
   ...);
  return element;
}

}  // namespace

// Each result has to be assigned back to e: the call before it moved e away, so a dropped result
// would lose the element with the listeners gathered so far.
ui::Div with_root_actions(ui::Div e, Cx& cx) {
  using W = ui::Window;
  // Tabs.
  e = select_tab_listeners<zelta::SelectTab1, zelta::SelectTab2, zelta::SelectTab3, zelta::SelectTab4,
                           zelta::SelectTab5, zelta::SelectTab6, zelta::SelectTab7, zelta::SelectTab8,
                           zelta::SelectTab9>(std::move(e), cx, std::make_index_sequence<9>());
  e = on_root_action<zelta::SelectNextTab>(std::move(e), cx,
                                           [](Zelta& r, W& w, Cx& c) { r.select_adjacent_tab(1, w, c); });
  // One method serves both directions, with 1 for the next tab and -1 for the previous; what
  // happens past either end is decided there, not here.
  e = on_root_action<zelta::SelectPreviousTab>(std::move(e), cx,
                                               [](Zelta& r, W& w, Cx& c) { r.select_adjacent_tab(-1, w, c); });
  // on_root_action passes root, window and context to each handler, so one whose call needs no
  // window still has to take it and leaves it unnamed.
  e = on_root_action<zelta::MoveTabLeft>(std::move(e), cx, [](Zelta& r, W&, Cx& c) { r.move_active_tab(-1, c); });
  e = on_root_action<zelta::MoveTabRight>(std::move(e), cx, [](Zelta& r, W&, Cx& c) { r.move_active_tab(1, c); });
  e = on_root_action<zelta::NewTab>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.new_tab(w, c); });
  e = on_root_action<zelta::RenameTab>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) {
    // The prompt is given a tab index, looked up as the action runs. The subscript expects
    // active_workspace() to be a valid index into workspaces().
    r.open_rename_tab_prompt(r.workspaces()[r.active_workspace()].active_tab, w, c);
  });
  e = on_root_action<zelta::ReopenClosedTab>(std::move(e), cx,
                                             [](Zelta& r, W& w, Cx& c) { r.reopen_closed_tab(w, c); });

  // Panes; splitting, focus moves, closing and broadcast are the render's own.
  e = on_root_action<zelta::PaneWider>(std::move(e), cx,
                               [](Zelta& r, W&, Cx& c) { r.resize_focused_split(panes::Axis::Horizontal, 4, c); });
  // Wider and narrower differ only in sign, 4 against -4 along the horizontal axis, so one press
  // of each asks for opposite changes.
  e = on_root_action<zelta::PaneNarrower>(std::move(e), cx,
                                  [](Zelta& r, W&, Cx& c) { r.resize_focused_split(panes::Axis::Horizontal, -4, c); });
  // Height changes along the vertical axis in steps of 2, half the step used for width.
  e = on_root_action<zelta::PaneTaller>(std::move(e), cx,
                                [](Zelta& r, W&, Cx& c) { r.resize_focused_split(panes::Axis::Vertical, 2, c); });
  e = on_root_action<zelta::PaneShorter>(std::move(e), cx,
                                 [](Zelta& r, W&, Cx& c) { r.resize_focused_split(panes::Axis::Vertical, -2, c); });
  e = on_root_action<zelta::PaneEqualize>(std::move(e), cx, [](Zelta& r, W&, Cx& c) { r.equalize_active_tab(c); });
  e = on_root_action<zelta::PaneZoom>(std::move(e), cx, [](Zelta& r, W&, Cx& c) { r.toggle_zoom(c); });
  e = on_root_action<zelta::PaneOnly>(std::move(e), cx,
                                      [](Zelta& r, W& w, Cx& c) { r.close_other_panes_asking(w, c); });
  e = on_root_action<zelta::PaneSwap>(std::move(e), cx, [](Zelta& r, W&, Cx& c) { r.swap_focused_pane(c); });

  // Workspaces.
  e = select_workspace_listeners<zelta::SelectWorkspace1, zelta::SelectWorkspace2, zelta::SelectWorkspace3,
                                 zelta::SelectWorkspace4, zelta::SelectWorkspace5, zelta::SelectWorkspace6,
                                 zelta::SelectWorkspace7, zelta::SelectWorkspace8, zelta::SelectWorkspace9>(
      std::move(e), cx, std::make_index_sequence<9>());
  e = on_root_action<zelta::NewWorkspace>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.new_workspace(w, c); });

  // Focus and chrome.
  e = on_root_action<zelta::FocusToggle>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.focus_toggle(w, c); });
  e = on_root_action<zelta::FocusTree>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.focus_tree(w, c); });
  e = on_root_action<zelta::FocusTerminal>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.focus_terminal(w, c); });
  e = on_root_action<zelta::FocusWorkspaces>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.focus_workspaces(w, c); });
  e = on_root_action<zelta::ToggleDrawer>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.toggle_drawer(w, c); });
  e = on_root_action<zelta::RevealInTree>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.reveal_in_tree(w, c); });
  e = on_root_action<zelta::TreePreview>(std::move(e), cx,
                                         [](Zelta& r, W& w, Cx& c) { r.preview_tree_selection(w, c); });
  e = on_root_action<zelta::ToggleTabBar>(std::move(e), cx, [](Zelta& r, W&, Cx& c) { r.toggle_tab_bar(c); });
  e = on_root_action<zelta::ToggleStatusBar>(std::move(e), cx, [](Zelta& r, W&, Cx& c) { r.toggle_status_bar(c); });

  // Application.
  e = on_root_action<zelta::FontIncrease>(std::move(e), cx, [](Zelta& r, W&, Cx& c) { r.adjust_font_sizes(1.0f, c); });
  // The same call as for an increase with the sign turned; the reset below is a call of its own,
  // not a sum of steps.
  e = on_root_action<zelta::FontDecrease>(std::move(e), cx, [](Zelta& r, W&, Cx& c) { r.adjust_font_sizes(-1.0f, c); });
  e = on_root_action<zelta::FontReset>(std::move(e), cx, [](Zelta& r, W&, Cx& c) { r.reset_font_sizes(c); });
  e = on_root_action<zelta::OpenSettings>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.open_settings(w, c); });
  e = on_root_action<zelta::ShowChangelog>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.show_changelog(w, c); });
  e = on_root_action<zelta::CheckForUpdates>(std::move(e), cx,
                                             [](Zelta& r, W&, Cx& c) { r.check_for_updates(true, c); });
  e = on_root_action<zelta::InstallUpdate>(std::move(e), cx, [](Zelta& r, W&, Cx& c) { r.install_update(c); });
  // The application's own handlers open the same pages when no window is
  // open; a window's can say in a toast when the desktop has no opener.
  e = on_root_action<zelta::OpenHelp>(std::move(e), cx,
                                      [](Zelta& r, W&, Cx& c) { r.open_url(fmt::format("{}/docs/", site_url), c); });
  e = on_root_action<zelta::ReportIssue>(std::move(e), cx, [](Zelta& r, W&, Cx& c) {
    // The path brings its own leading slash, so site_url must not end in one, or the address would
    // hold two in a row.
    r.open_url(fmt::format("{}/issues/new", site_url), c);
  });
  return e;
}

// root is read only during this call, for the focus handle and the key context; the listeners get
// their own reference when they run. As the context string is chosen here, a delete that starts or
// ends changes which bindings match only once the panel is built again.
ui::Div with_workspaces_panel_actions(ui::Div panel, const Zelta& root, Cx& cx) {
  using W = ui::Window;
  // While a delete waits, the panel's plain-key bindings must not match,
  // so the next key reaches the key-down listener that answers.
  ui::Div e = std::move(panel)
                  .track_focus(root.workspaces_focus())
                  .key_context(root.delete_pending() ? "WorkspacesInput" : "Workspaces");
  e = on_root_action<zelta::WsUp>(std::move(e), cx, [](Zelta& r, W&, Cx& c) { r.move_workspaces_selection(-1, c); });
  e = on_root_action<zelta::WsDown>(std::move(e), cx, [](Zelta& r, W&, Cx& c) { r.move_workspaces_selection(1, c); });
  e = on_root_action<zelta::WsOpen>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.open_selected_workspace(w, c); });
  e = on_root_action<zelta::WsAdd>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.open_new_workspace_prompt(w, c); });
  e = on_root_action<zelta::WsDelete>(std::move(e), cx,
                                      [](Zelta& r, W&, Cx& c) { r.ask_delete_selected_workspace(c); });
  e = on_root_action<zelta::WsRename>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) {
    // The selected row is read when the key arrives, so moves of the selection since the last
    // frame count.
    r.open_rename_workspace_prompt(r.workspaces_selected(), w, c);
  });
  e = on_root_action<zelta::WsTogglePersist>(std::move(e), cx,
                                             [](Zelta& r, W&, Cx& c) { r.toggle_selected_workspace_pinned(c); });
  e = on_root_action<zelta::WsEditStartup>(std::move(e), cx,
                                   [](Zelta& r, W& w, Cx& c) { r.open_startup_editor(r.workspaces_selected(), w, c); });
  e = on_root_action<zelta::WsEscape>(std::move(e), cx, [](Zelta& r, W& w, Cx& c) { r.workspaces_escape(w, c); });
  // This listener is for raw key presses, not for one action, and is added whether or not a delete
  // waits. on_workspaces_key_down can thus also be called with no question open.
  return std::move(e).on_key_down(cx.listener([](Zelta& r, const ui::KeyDownEvent& event, W& w, Cx& c) {
    r.on_workspaces_key_down(event, w, c);
  }));
}

}  // namespace zelta::app

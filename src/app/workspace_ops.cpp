// The root view's model operations: creating, closing and reordering
// workspaces, tabs and panes, and the closed-tab stack.

#include <algorithm>
#include <utility>

#include "app/zelta.hpp"
#include "terminal/mod/startup.hpp"
#include "unicode/utf8.hpp"

namespace zelta::app {

// Gives the workspace and tab indices of the first layout that holds the pane. They are positions,
// not handles: adding, moving or erasing a tab or workspace can make them stale.
std::optional<std::pair<std::size_t, std::size_t>> Zelta::find_pane(PaneId pane) const {
  for (std::size_t w = 0; w < workspaces_.size(); ++w)
    for (std::size_t t = 0; t < workspaces_[w].tabs.size(); ++t)
      if (panes::path_to(workspaces_[w].tabs[t].layout, pane)) return std::pair{w, t};
  return std::nullopt;
}

std::string Zelta::new_pane_directory(ui::App& app) const {
  // An active pane whose directory is not known falls through to the home directory.
  if (config_->window.new_tab_directory == config::NewTabDirectory::Pwd)
    if (auto cwd = active_pane().read(app).cwd) return *cwd;
  return home_or_root();
}

// Ends after at most one try more than there are workspaces, since each can block only one name.
// With "workspace 1" and "workspace 3" taken, the result is "workspace 2".
std::string Zelta::lowest_free_workspace_name(const std::vector<Workspace>& workspaces) {
  for (std::size_t n = 1;; ++n) {
    std::string name = "workspace " + std::to_string(n);
    if (std::none_of(workspaces.begin(), workspaces.end(), [&](const Workspace& w) { return w.name == name; }))
      return name;
  }
}

void Zelta::new_tab(ui::Window& window, Cx& cx) {
  // The directory comes from the active pane, so it has to be read before the new tab becomes the
  // active one.
  const PaneId pane = start_pane(new_pane_directory(cx.app()), std::nullopt, cx);
  Workspace& workspace = workspaces_.at(active_workspace_);
  workspace.tabs.emplace_back(pane);
  workspace.active_tab = workspace.tabs.size() - 1;
  focus_pane(pane, window, cx);
  save_workspaces();
  cx.notify();
}

void Zelta::select_tab(std::size_t index, ui::Window& window, Cx& cx) {
  Workspace& workspace = workspaces_.at(active_workspace_);
  if (index >= workspace.tabs.size()) return;
  workspace.active_tab = index;
  // Each tab remembers its own focused pane, so coming back to a tab returns the keys to where
  // they were in it.
  focus_pane(workspace.tabs[index].focused, window, cx);
  save_workspaces();
  cx.notify();
}

// False means that no tab holds the pane any more, and nothing has changed.
bool Zelta::show_pane(PaneId pane, ui::Window& window, Cx& cx) {
  const auto found = find_pane(pane);
  if (!found) return false;
  const auto [w, t] = *found;
  // All three levels are set, workspace, tab and pane within the tab, because the pane may sit in
  // a hidden tab of another workspace.
  active_workspace_ = workspaces_selected_ = w;
  workspaces_[w].active_tab = t;
  workspaces_[w].tabs[t].focused = pane;
  focus_pane(pane, window, cx);
  cx.notify();
  return true;
}

void Zelta::new_workspace(ui::Window& window, Cx& cx) {
  const PaneId pane = start_pane(home_or_root(), std::nullopt, cx);
  Workspace workspace;
  // Named before it joins the list. It starts unpinned, so it is not among the saved workspaces
  // until the user pins it.
  workspace.name = lowest_free_workspace_name(workspaces_);
  workspace.tabs.emplace_back(pane);
  workspaces_.push_back(std::move(workspace));
  active_workspace_ = workspaces_selected_ = workspaces_.size() - 1;
  focus_pane(pane, window, cx);
  save_workspaces();
  cx.notify();
}

void Zelta::split_focused_pane(int direction, ui::Window& window, Cx& cx) {
  std::string directory = active_pane().read(cx.app()).cwd.value_or(home_or_root());
  const PaneId added = start_pane(std::move(directory), std::nullopt, cx);
  insert_pane_beside(added, direction, window, cx);
}

// Puts an already started pane into the shown tab. Both `split_focused_pane` and
// `open_in_tab_or_split` end here.
void Zelta::insert_pane_beside(PaneId added, int direction, ui::Window& window, Cx& cx) {
  Workspace& workspace = workspaces_.at(active_workspace_);
  Tab& tab = workspace.tabs.at(workspace.active_tab);
  // `tab.focused` still names the old pane at this point, and that is the one to be split.
  // Focusing the new pane has to wait until after this.
  panes::insert_split(tab.layout, tab.focused, direction, added);
  // A zoomed pane is shown alone and would hide the one just added.
  tab.zoomed.reset();
  // The other panes of a broadcasting tab carry the flag already; only the newcomer has to be
  // given it.
  if (tab.broadcast)
    if (auto p = pane(added))
      p->update(cx.app(), [](terminal::TerminalPane& pane, ui::Context<terminal::TerminalPane>&) {
        pane.broadcast = true;
      });
  focus_pane(added, window, cx);
  save_workspaces();
  cx.notify();
}

// Returns false only when `close_last_tab` refuses, and the pane then stays. A pane found in no
// tab counts as closed already.
bool Zelta::close_pane(PaneId pane, ui::Window& window, Cx& cx) {
  const auto found = find_pane(pane);
  if (!found) return true;
  const auto [w, t] = *found;
  Tab& tab = workspaces_[w].tabs[t];
  // Only a pane that held the keys hands them on. A shell that ends by
  // itself must not take them from an overlay, the tree or the workspaces
  // panel: the overlay would close under the user's typing, and what they
  // type next would go to a shell.
  const auto closing = this->pane(pane);
  // Asked before anything is dropped, since the answer needs the live pane. A window where nothing
  // has the focus counts as well, so that the keys end up somewhere.
  const bool had_keys = !window.focused() || (closing && closing->read(cx.app()).focus.is_focused(window));
  // A layout that is a single leaf cannot lose it, so the whole tab goes instead.
  if (tab.layout.leaf() != nullptr) {
    if (workspaces_[w].tabs.size() == 1) return close_last_tab(w, window, cx, had_keys);
    close_tab(w, t, window, cx, had_keys);
    return true;
  }
  const bool shown = w == active_workspace_ && t == workspaces_[w].active_tab;
  // The order before the removal tells which neighbour inherits the focus. With leaves 1, 2, 3,
  // closing 2 (position 1) leaves 1, 3 and picks 3; closing 3 (position 2) leaves 1, 2 and picks
  // min(2, 1), which is 2. The layout was a split, so at least one leaf remains.
  const std::vector<PaneId> before = panes::leaves_in_order(tab.layout);
  panes::remove_pane(tab.layout, pane);
  const std::vector<PaneId> after = panes::leaves_in_order(tab.layout);
  const bool focused_moved = tab.focused == pane;
  if (focused_moved) {
    const auto at = std::find(before.begin(), before.end(), pane);
    const std::size_t i = at == before.end() ? 0 : static_cast<std::size_t>(at - before.begin());
    tab.focused = after[std::min(i, after.size() - 1)];
  }
  // With one pane left there is nothing for a zoom to hide, whichever pane it named.
  if (tab.zoomed == pane || after.size() == 1) tab.zoomed.reset();
  forget_pane(pane);
  // Runs on the reduced layout, so a tab down to one pane stops broadcasting.
  sync_broadcast(w, t, cx);
  // If the pane held the keys, its heir takes them. If not, but the tab's focused pane changed,
  // the rest of the window follows the new one and the keys stay where they are.
  if (shown && had_keys)
    focus_pane(tab.focused, window, cx);
  else if (shown && focused_moved)
    follow_focused_pane(cx);
  save_workspaces();
  cx.notify();
  return true;
}

// Can leave the workspace without tabs; `close_last_tab` therefore adds a fresh tab before calling
// this.
void Zelta::close_tab(std::size_t w, std::size_t index, ui::Window& window, Cx& cx, bool move_keys) {
  if (w >= workspaces_.size() || index >= workspaces_[w].tabs.size()) return;
  Workspace& workspace = workspaces_[w];
  // Worked out before the erase shifts the indices.
  const bool shown = w == active_workspace_ && index == workspace.active_tab;
  Tab tab = std::move(workspace.tabs[index]);
  workspace.tabs.erase(workspace.tabs.begin() + static_cast<std::ptrdiff_t>(index));
  // The snapshot reads the live panes for their directories and commands, so it must come before
  // `forget_pane` drops them.
  push_closed_tab(tab, cx.app());
  for (PaneId p : panes::leaves_in_order(tab.layout)) forget_pane(p);
  // Keeps the same tab active when an earlier one goes: with four tabs and tab 2 active, closing
  // tab 0 makes it 1. Closing the active tab leaves the index on its right neighbour, or on the
  // new last tab if it was at the end.
  if (workspace.active_tab >= workspace.tabs.size() && !workspace.tabs.empty())
    workspace.active_tab = workspace.tabs.size() - 1;
  else if (index < workspace.active_tab)
    --workspace.active_tab;
  if (shown && !workspace.tabs.empty()) {
    // A tab opened from a pane returns to the tab that holds that pane now. The search is by pane
    // id because indices shift as tabs move and close. If the opener is gone from this workspace,
    // the neighbour chosen above stays.
    if (tab.opener) {
      for (std::size_t i = 0; i < workspace.tabs.size(); ++i) {
        if (panes::path_to(workspace.tabs[i].layout, *tab.opener)) {
          workspace.active_tab = i;
          break;
        }
      }
    }
    if (move_keys) {
      focus_pane(workspace.tabs[workspace.active_tab].focused, window, cx);
    } else {
      follow_focused_pane(cx);
    }
  }
  save_workspaces();
  cx.notify();
}

// Expects the workspace to hold exactly one tab. False means nothing was closed: the configuration
// closes the workspace with its last tab, but this is the only workspace.
bool Zelta::close_last_tab(std::size_t w, ui::Window& window, Cx& cx, bool move_keys) {
  if (w >= workspaces_.size()) return true;
  if (config_->tabs.close_last == config::CloseLast::Workspace) {
    if (workspaces_.size() == 1) return false;
    close_workspace(w, window, cx, move_keys);
    return true;
  }
  // The replacement is added first, at index 1, so the workspace is never empty. Closing tab 0
  // then moves it to index 0, where `active_tab` already points.
  const PaneId fresh = start_pane(home_or_root(), std::nullopt, cx);
  workspaces_[w].tabs.emplace_back(fresh);
  close_tab(w, 0, window, cx, move_keys);
  return true;
}

void Zelta::close_workspace(std::size_t index, ui::Window& window, Cx& cx, bool move_keys) {
  if (index >= workspaces_.size()) return;
  // The only workspace is emptied and reused instead of erased, so `active_workspace_` has a valid
  // entry to point at. It takes the name and unpinned state of a new one.
  if (workspaces_.size() == 1) {
    const PaneId fresh = start_pane(home_or_root(), std::nullopt, cx);
    Workspace& workspace = workspaces_[0];
    std::vector<Tab> old = std::move(workspace.tabs);
    workspace.tabs.clear();
    workspace.tabs.emplace_back(fresh);
    workspace.name = "workspace 1";
    workspace.active_tab = 0;
    workspace.pinned = false;
    // The fresh tab is already in place when the old panes are dropped. Each tab is put on the
    // closed stack before its panes go, as the snapshot needs them alive.
    for (const Tab& tab : old) {
      push_closed_tab(tab, cx.app());
      for (PaneId p : panes::leaves_in_order(tab.layout)) forget_pane(p);
    }
    active_workspace_ = workspaces_selected_ = 0;
    if (move_keys) {
      focus_pane(fresh, window, cx);
    } else {
      follow_focused_pane(cx);
    }
  } else {
    const bool shown = index == active_workspace_;
    Workspace removed = std::move(workspaces_[index]);
    workspaces_.erase(workspaces_.begin() + static_cast<std::ptrdiff_t>(index));
    // Pushed in tab order onto the front of the stack, so the last tab of the workspace is the
    // first to be reopened.
    for (const Tab& tab : removed.tabs) push_closed_tab(tab, cx.app());
    for (const Tab& tab : removed.tabs)
      for (PaneId p : panes::leaves_in_order(tab.layout)) forget_pane(p);
    // Keeps the same workspace active when one before it goes. With three workspaces and the last
    // active, closing the first leaves two, and index 2 becomes 1.
    if (active_workspace_ >= workspaces_.size())
      active_workspace_ = workspaces_.size() - 1;
    else if (index < active_workspace_)
      --active_workspace_;
    workspaces_selected_ = std::min(workspaces_.size() - 1, workspaces_selected_);
    if (shown && move_keys) {
      focus_pane(active_tab().focused, window, cx);
    } else if (shown) {
      follow_focused_pane(cx);
    }
  }
  save_workspaces();
  cx.notify();
}

void Zelta::close_other_panes(ui::Window& window, Cx& cx) {
  Workspace& workspace = workspaces_.at(active_workspace_);
  Tab& tab = workspace.tabs.at(workspace.active_tab);
  if (tab.layout.leaf() != nullptr) return;
  const PaneId kept = tab.focused;
  // The loop runs over a separate list of ids, so removing panes from the layout does not disturb
  // it.
  for (PaneId p : panes::leaves_in_order(tab.layout)) {
    if (p == kept) continue;
    panes::remove_pane(tab.layout, p);
    forget_pane(p);
  }
  tab.zoomed.reset();
  // One leaf is left, so this clears the tab's broadcast flag and the one in the kept pane.
  sync_broadcast(active_workspace_, workspace.active_tab, cx);
  focus_pane(kept, window, cx);
  save_workspaces();
  cx.notify();
}

// Takes the pane out of the per-pane maps only. Callers remove its id from the layout themselves,
// and take any snapshot beforehand.
void Zelta::forget_pane(PaneId pane) {
  // Dropping the entry drops the pane, which ends its shell.
  panes_.panes.erase(pane);
  panes_.subscriptions.erase(pane);
  unentered_directories_.erase(pane);
}

// The result has the shape of the live layout, with each pane id replaced by what is needed to
// start that pane again. An id without a live pane becomes a plain pane in the home directory.
panes::Node<panes::SavedPane> Zelta::snapshot_layout(const panes::Node<PaneId>& layout, ui::App& app) const {
  return panes::map_leaves<panes::SavedPane>(layout, [&](PaneId id) {
    panes::SavedPane saved;
    saved.cwd = home_or_root();
    auto p = pane(id);
    if (!p) return saved;
    const terminal::TerminalPane& live = p->read(app);
    // A directory that is not UTF-8 cannot go into the file: the pane is
    // saved as one whose directory is not known, and the save goes on.
    if (live.cwd && unicode::to_valid_utf8(*live.cwd) == *live.cwd) saved.cwd = *live.cwd;
    // A pane that could not start in its saved directory keeps that directory on record while its
    // own is unknown or still the fallback. With "/mnt/a" saved and "/home/u" as fallback, a pane
    // in "/home/u" is saved as "/mnt/a"; once it has moved to "/tmp", "/tmp" is saved.
    if (const auto kept = unentered_directories_.find(id);
        kept != unentered_directories_.end() && (!live.cwd || *live.cwd == kept->second.fallback))
      saved.cwd = kept->second.saved;
    if (live.startup) {
      saved.command = live.startup->text;
      saved.on_exit = live.startup->on_exit;
      if (live.startup->label && unicode::valid_utf8(*live.startup->label)) saved.label = live.startup->label;
    }
    // A file name that is not UTF-8 cannot go into the file: such a preview
    // is saved by its pager command alone, as before previews were kept.
    if (live.preview_source && unicode::valid_utf8(*live.preview_source)) saved.preview = live.preview_source;
    saved.whats_new = live.whats_new;
    if (live.picture_source && unicode::valid_utf8(*live.picture_source)) saved.picture = live.picture_source;
    return saved;
  });
}

RawTab Zelta::snapshot_tab(const Tab& tab, ui::App& app) const {
  // The focused pane is stored as a position among the leaves, because the pane id means nothing
  // once the pane is gone. Leaves 4, 7, 9 with 7 focused give 1.
  const std::vector<PaneId> leaves = panes::leaves_in_order(tab.layout);
  const auto at = std::find(leaves.begin(), leaves.end(), tab.focused);
  const std::size_t active = at == leaves.end() ? 0 : static_cast<std::size_t>(at - leaves.begin());
  return RawTab{tab.title, snapshot_layout(tab.layout, app), active};
}

void Zelta::push_closed_tab(const Tab& tab, ui::App& app) {
  RawTab raw = snapshot_tab(tab, app);
  // Newest first, so the loop below drops the oldest from the back. Zoom, broadcast and opener are
  // not carried over.
  closed_tabs_.push_front(ClosedTab{std::move(raw.title), std::move(raw.layout), raw.active});
  while (closed_tabs_.size() > max_closed_tabs) closed_tabs_.pop_back();
}

void Zelta::move_tab(std::size_t from, std::size_t to, Cx& cx) {
  Workspace& workspace = workspaces_.at(active_workspace_);
  const std::size_t count = workspace.tabs.size();
  // `to` is the tab's final index, so it must lie inside the list, not one past its end.
  if (from >= count || to >= count || from == to) return;
  Tab tab = std::move(workspace.tabs[from]);
  workspace.tabs.erase(workspace.tabs.begin() + static_cast<std::ptrdiff_t>(from));
  workspace.tabs.insert(workspace.tabs.begin() + static_cast<std::ptrdiff_t>(to), std::move(tab));
  // The active index follows its tab through the shift. Moving tab 0 to 2 pulls an active tab 1
  // back to 0; moving tab 2 to 0 pushes it on to 2.
  std::size_t& t = workspace.active_tab;
  if (t == from)
    t = to;
  else if (from < t && t <= to)
    --t;
  else if (to <= t && t < from)
    ++t;
  save_workspaces();
  cx.notify();
}

// The tab's flag is the one that decides, and each live pane of the tab gets a copy of it. Call
// this after changing the flag or removing panes.
void Zelta::sync_broadcast(std::size_t w, std::size_t t, Cx& cx) {
  if (w >= workspaces_.size() || t >= workspaces_[w].tabs.size()) return;
  Tab& tab = workspaces_[w].tabs[t];
  const std::vector<PaneId> leaves = panes::leaves_in_order(tab.layout);
  if (leaves.size() <= 1) tab.broadcast = false;
  for (PaneId id : leaves)
    if (auto p = pane(id))
      p->update(cx.app(), [on = tab.broadcast](terminal::TerminalPane& pane,
                                               ui::Context<terminal::TerminalPane>&) { pane.broadcast = on; });
}

void Zelta::toggle_broadcast(Cx& cx) {
  Workspace& workspace = workspaces_.at(active_workspace_);
  Tab& tab = workspace.tabs.at(workspace.active_tab);
  // `sync_broadcast` would turn the flag straight off again for a single pane, so the user is told
  // why nothing happens.
  if (tab.layout.leaf() != nullptr) {
    push_notice("broadcast needs more than one pane in the tab", cx);
    cx.notify();
    return;
  }
  tab.broadcast = !tab.broadcast;
  sync_broadcast(active_workspace_, workspace.active_tab, cx);
  cx.notify();
}

// Returns the new pane's id. `title` applies only to a new tab; a split joins a tab that has its
// own.
PaneId Zelta::open_in_tab_or_split(std::string command, std::string directory, std::optional<std::string> title,
                                 bool split, ui::Window& window, Cx& cx, std::optional<std::string> label) {
  // Read first, since the new tab becomes the active one below.
  const PaneId opener = active_tab().focused;
  // The user's shell starts as in any pane and is given the command once it
  // is ready; a status of 0 closes the pane, anything else leaves it open.
  const PaneId added = start_pane(std::move(directory), std::nullopt, cx);
  const config::Duration timeout = config_->workspaces.startup_timeout;
  // The command is set before it is armed, and both happen before the pane joins a layout, so the
  // save further down already includes it.
  panes_.panes.at(added).update(cx.app(), [&](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>& pcx) {
    terminal::set_startup_command(
        p, terminal::StartupCommand{std::move(command), panes::OnExit::Close, std::move(label)}, pcx);
    terminal::arm_startup_command(p, timeout, pcx);
  });
  if (split) {
    insert_pane_beside(added, panes::Right, window, cx);
    return added;
  }
  Workspace& workspace = workspaces_.at(active_workspace_);
  // Growing the list may move the other tabs in memory, so no `Tab` reference from before this
  // line may be used after it. The opener is held as an id for that reason too.
  Tab& tab = workspace.tabs.emplace_back(added);
  tab.title = std::move(title);
  tab.opener = opener;
  workspace.active_tab = workspace.tabs.size() - 1;
  focus_pane(added, window, cx);
  save_workspaces();
  cx.notify();
  return added;
}

}  // namespace zelta::app

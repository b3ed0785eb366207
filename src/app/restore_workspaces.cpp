// Pinned workspaces of the root view: saving them after every change of
// what the file records, and bringing them back with fresh shells.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/open_path.hpp"
#include "app/zelta.hpp"
#include "markdown/preview.hpp"
#include "terminal/element/terminal_element.hpp"
#include "terminal/mod/startup.hpp"
#include "unicode/invisible.hpp"
#include "unicode/white_space.hpp"

namespace zelta::app {

void Zelta::save_workspaces() {
  ++workspace_saves_;
  // The workspaces in a file this window could not read at its start are
  // not in this window, and its saves would replace them, even once the file
  // has become readable again.
  if (app_ == nullptr || keep_workspaces_file_) return;
  std::vector<RawWorkspace> pinned;
  for (const Workspace& workspace : workspaces_) {
    if (!workspace.pinned) continue;
    RawWorkspace raw{workspace.name, workspace.active_tab, {}};
    for (const Tab& tab : workspace.tabs) raw.tabs.push_back(snapshot_tab(tab, *app_));
    pinned.push_back(std::move(raw));
  }
  const auto path = workspaces_json_path();
  if (!path) return;
  std::optional<FileStamp> written = save_workspaces_file(*path, pinned, workspaces_file_);
  // A failed write leaves the old file, still this window's if it was.
  if (written || pinned.empty()) workspaces_file_ = written;
}

void Zelta::on_startup_skip_modifiers(ui::Window& window, Cx& cx) {
  if (!window.modifiers().shift || skip_startup_commands_ || !run_startup_commands_) return;
  const ui::Instant now = cx.app().now();
  if (now > created_at_ && now - created_at_ > startup_skip_window) return;
  // Commands already typed have run: a Shift after them skips nothing, and
  // saying so would be false.
  const bool any_armed = std::any_of(panes_.panes.begin(), panes_.panes.end(), [&](const auto& entry) {
    return entry.second.read(cx.app()).startup_state == terminal::StartupState::Armed;
  });
  if (!any_armed) return;
  run_startup_commands_ = false;
  skip_startup_commands_ = true;
  for (const auto& [id, pane] : panes_.panes) {
    pane.update(cx.app(), [&](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>& pcx) {
      if (p.startup_state != terminal::StartupState::Armed) return;
      p.startup_state = terminal::StartupState::Done;
      ++p.startup_generation;  // its pending timers now do nothing
      pcx.notify();
    });
  }
  push_notice("startup commands skipped for this launch", cx);
  cx.notify();
}

void Zelta::set_workspace_pinned(std::size_t workspace, bool pinned, Cx& cx) {
  if (workspace >= workspaces_.size()) return;
  workspaces_[workspace].pinned = pinned;
  save_workspaces();
  cx.notify();
}

bool Zelta::any_has_startup_command(const std::vector<PaneId>& ids) const {
  if (app_ == nullptr) return false;
  // A page's pager (a preview's, What's New's) and a picture's viewer are
  // how the page or picture is shown, not a command the user gave the pane.
  for (PaneId id : ids) {
    auto p = pane(id);
    if (!p) continue;
    const terminal::TerminalPane& live = p->read(*app_);
    if (live.startup && !terminal::shows_own_viewer(live)) return true;
  }
  return false;
}

bool Zelta::workspace_has_startup_commands(const Workspace& workspace) const {
  for (const Tab& tab : workspace.tabs)
    if (any_has_startup_command(panes::leaves_in_order(tab.layout))) return true;
  return false;
}

namespace fs = std::filesystem;

PaneId Zelta::start_restored_shell(const panes::SavedPane& saved, Cx& cx,
                                   std::optional<terminal::MeasuredGrid> grid, bool& enterable) {
  // Each shell starts off the UI thread: a tab of many panes would keep the
  // window from drawing until the last had started.
  const PaneId id = start_pane(saved.cwd, std::nullopt, cx, grid, nullptr, /*start_in_background=*/true);
  std::error_code ec;
  enterable = fs::is_directory(saved.cwd, ec) && ::access(saved.cwd.c_str(), X_OK) == 0;
  if (!enterable) {
    std::error_code here_ec;
    unentered_directories_[id] = {saved.cwd, fs::current_path(here_ec).string()};
  }
  return id;
}

PaneId Zelta::restore_saved_pane(const panes::SavedPane& saved, bool run, Cx& cx,
                                 std::optional<terminal::MeasuredGrid> grid) {
  // The saved command of a preview is the pager of a page in the cache,
  // which may be stale or cleaned away: the markdown file is rendered again.
  if (saved.preview && markdown::is_markdown_path(*saved.preview))
    return restore_preview_pane(saved, *saved.preview, cx, grid);
  // Its page in the cache may be gone, or hold the notes of an older build.
  if (saved.whats_new) return restore_whats_new_pane(saved, cx, grid);
  // Its viewer is built again: the one saved may read the path from a file
  // that is gone, and the picture may have changed size.
  if (saved.picture) return restore_picture_pane(saved, *saved.picture, cx, grid);
  // A command is not run where the saved directory cannot be entered, as
  // `make clean` or `rm -rf build` would hit another folder.
  bool enterable = true;
  const PaneId id = start_restored_shell(saved, cx, grid, enterable);
  // A command of white space only is no command; one with text keeps its
  // spaces as saved.
  if (!saved.command || unicode::trim_white_space(*saved.command).empty()) return id;
  const config::Duration timeout = config_->workspaces.startup_timeout;
  panes_.panes.at(id).update(cx.app(), [&](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>& pcx) {
    terminal::set_startup_command(p, terminal::StartupCommand{*saved.command, saved.on_exit, saved.label}, pcx);
    // Named in the status bar as when it was first opened. The name goes
    // into titles and notices: one from a file edited by hand with control
    // characters in it is not used.
    if (saved.label && !has_control_characters(*saved.label))
      p.own_command = terminal::OwnCommand{*saved.command, *saved.label};
    if (run && enterable) terminal::arm_startup_command(p, timeout, pcx);
  });
  if (run && !enterable) {
    push_fading_error("startup command not run: can't enter " + unicode::with_stand_ins(saved.cwd, true), cx);
  }
  return id;
}

namespace {

// Each leaf's grid, in leaf order: its share of `box` along every split's
// axis, less the 1-px dividers, in whole cells.
void leaf_grids(const panes::Node<panes::SavedPane>& node, ui::Size box, const Zelta::GridBasis& basis,
                const config::Padding& padding, std::vector<terminal::MeasuredGrid>& out) {
  if (node.leaf() != nullptr) {
    const auto [cols, rows] = terminal::fit_grid(box, padding, basis.cell_width, basis.cell_height);
    out.push_back(terminal::MeasuredGrid{cols, rows, basis.cell_width, basis.cell_height, basis.scale});
    return;
  }
  const auto& split = *node.split();
  const bool across = split.axis == panes::Axis::Horizontal;
  const float dividers = static_cast<float>(split.children.size() - 1);
  const float extent = std::max(0.0f, (across ? box.width : box.height) - dividers);
  for (std::size_t i = 0; i < split.children.size(); ++i) {
    const float share = i < split.ratios.size() ? extent * split.ratios[i] : 0.0f;
    leaf_grids(split.children[i], across ? ui::Size{share, box.height} : ui::Size{box.width, share}, basis, padding,
               out);
  }
}

}  // namespace

panes::Node<PaneId> Zelta::restore_layout(const panes::Node<panes::SavedPane>& saved, bool run, Cx& cx,
                                          std::optional<GridBasis> basis) {
  std::vector<terminal::MeasuredGrid> grids;
  if (basis) leaf_grids(saved, basis->box, *basis, config_->window.padding, grids);
  std::size_t next = 0;
  return panes::map_leaves<PaneId>(saved, [&](const panes::SavedPane& pane) {
    const std::optional<terminal::MeasuredGrid> grid =
        next < grids.size() ? std::optional(grids[next]) : std::nullopt;
    ++next;
    return restore_saved_pane(pane, run, cx, grid);
  });
}

void Zelta::restore_workspaces(std::vector<RawWorkspace> saved, Cx& cx, std::optional<GridBasis> basis) {
  for (RawWorkspace& raw : saved) {
    Workspace workspace;
    workspace.name = std::move(raw.name);
    workspace.pinned = true;
    for (RawTab& raw_tab : raw.tabs) {
      panes::Node<PaneId> layout = restore_layout(raw_tab.layout, run_startup_commands_, cx, basis);
      const std::vector<PaneId> leaves = panes::leaves_in_order(layout);
      Tab tab(leaves.at(raw_tab.active < leaves.size() ? raw_tab.active : 0));
      tab.layout = std::move(layout);
      tab.title = std::move(raw_tab.title);
      // A preview whose file is gone came back as a shell: the tab named
      // after it takes the shell's own title, the fixed one would stay for
      // good over a pane that is no preview.
      const std::vector<panes::SavedPane> saved_leaves = panes::leaves_in_order(raw_tab.layout);
      for (std::size_t i = 0; i < saved_leaves.size() && i < leaves.size(); ++i) {
        const std::optional<std::string>& source = saved_leaves[i].preview;
        const bool shown = panes_.panes.at(leaves[i]).read(cx.app()).preview_source.has_value();
        if (source && !shown && tab.title == preview_tab_title(*source)) tab.title.reset();
      }
      workspace.tabs.push_back(std::move(tab));
    }
    if (workspace.tabs.empty()) continue;
    workspace.active_tab = std::min(raw.active_tab, workspace.tabs.size() - 1);
    workspaces_.push_back(std::move(workspace));
  }
}

}  // namespace zelta::app

/*
 * Builds a window's root view and keeps its parts in step when the configuration, theme, keymap or
 * system appearance changes. create works in order of need: configuration and theme, the file tree
 * and the observers, the saved geometry, the panes, and last the toasts and background checks.
 * Tabs hold pane ids, and the panes themselves live in one map, so each id on show needs its entry
 * there. Later changes arrive through the subscriptions and the configuration watcher, and
 * apply_config passes the shared configuration and theme on to the tree and every pane.
 */
#include "app/zelta.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "app/last_version.hpp"
#include "app/root_actions.hpp"
#include "app/root_config_host.hpp"
#include "app/start_directory.hpp"
#include "app/status_bar.hpp"
#include "app/toasts.hpp"
#include "app/workspaces_panel.hpp"
#include "app/window_open.hpp"
#include "base/check.hpp"
#include "cli/args.hpp"
#include "config/schema/font.hpp"
#include "config/schema/load.hpp"
#include "keymap/actions.hpp"
#include "keymap/resolve/key_bindings.hpp"
#include "notifications/notify.hpp"
#include "terminal/element/terminal_element.hpp"
#include "os/atomic_file.hpp"
#include "os/cache_dir.hpp"
#include "terminal/mod/input_ops.hpp"
#include "terminal/mod/spawn.hpp"
#include "ui/div.hpp"
#include "ui/text_shaper.hpp"

namespace zelta::app {
namespace {

::app::HostAccess host_access(ui::WeakEntity<Zelta> weak) {
  // The watcher gets a way to the root view without owning it. The host is built anew for each
  // call and dies with it, so `f` must not keep the reference.
  return [weak](ui::App& app, const std::function<void(::app::ConfigHost&)>& f) {
    return weak.update(app, [&](Zelta& root, Zelta::Cx& cx) {
      RootConfigHost host(root, cx);
      f(host);
    });
  };
}

config::ThemeRef theme_for(const config::Config& config, bool dark) {
  return std::make_shared<const config::Theme>(config::select_preset_name(config.colors, dark));
}

}  // namespace

// The object is filled as a local and returned at the end, so the callbacks registered on the way
// must not capture `self`. They take the root view as an argument when they run.
Zelta Zelta::create(config::Config config, std::optional<std::string> config_error,
                    std::optional<std::string> directory,
                    std::optional<std::vector<std::string>> command, bool restore,
                    ui::Window& window, Cx& cx, std::shared_ptr<terminal::EarlyChild> early) {
  Zelta self;
  self.app_ = &cx.app();
  self.window_id_ = window.id();
  self.send_notification_ = &notifications::send_desktop_notification;
  self.config_ = std::make_shared<const config::Config>(std::move(config));
  self.dark_appearance_ = ui::is_dark(window.appearance());
  self.theme_ = theme_for(*self.config_, self.dark_appearance_);
  self.start_dir_ = choose_start_directory(directory, cli::command_line().directory);
  self.tree_ = cx.new_entity<tree::FileTree>([&](tree::FileTree::Cx& tcx) {
    return tree::FileTree::create(self.config_, self.theme_, self.start_dir_, tcx);
  });
  self.subscriptions_.push_back(cx.subscribe(
      self.tree_, [](Zelta& root, const tree::FileTreeEvent& event, Cx& root_cx) { root.on_tree_event(event, root_cx); }));

  self.subscriptions_.push_back(cx.observe_window(
      ui::WindowEvent::Appearance, window,
      [](Zelta& root, ui::Window& w, Cx& root_cx) { root.on_appearance_change(w, root_cx); }));
  self.subscriptions_.push_back(cx.observe_window(
      ui::WindowEvent::Activation, window,
      [](Zelta& root, ui::Window& w, Cx& root_cx) { root.on_window_activation(w, root_cx); }));
  self.subscriptions_.push_back(cx.observe_window(
      ui::WindowEvent::Modifiers, window,
      [](Zelta& root, ui::Window& w, Cx& root_cx) { root.on_startup_skip_modifiers(w, root_cx); }));
  self.config_watcher_ = ::app::start_config_watcher(cx.app(), host_access(cx.weak_entity()));
  self.start_git_poll_loop(cx);

  auto resolved = std::make_shared<keymap::ResolvedKeymap>(keymap::resolve_keymap(self.config_->keymap));
  std::optional<std::string> error_text = std::move(config_error);
  // One error toast serves both sources: a configuration error wins, and the keymap's text is
  // asked for when there is none.
  if (!error_text) error_text = keymap::keymap_error_text(*resolved);
  self.keymap_ = std::move(resolved);

  if (const auto dir = os::cache_dir()) {
    const std::vector<float> numbers = read_window_numbers(*dir / "window.txt");
    // Values count by position: four or more give the origin from the first two, and a fifth gives
    // the drawer's width. A file of four numbers restores the origin and leaves the width unset.
    if (numbers.size() >= 4) self.saved_origin_ = ui::Point{numbers[0], numbers[1]};
    if (numbers.size() >= 5) self.drawer_width_ = numbers[4];
  }
  self.created_at_ = cx.app().now();
  self.window_active_ = window.is_active();
  self.drawer_open_ = self.config_->tree.open_on_startup;
  self.skip_startup_commands_ = cli::command_line().no_startup_commands || window.modifiers().shift;
  self.run_startup_commands_ = !self.skip_startup_commands_ && self.config_->workspaces.run_startup_commands;

  if (restore) {
    if (const auto path = workspaces_json_path()) {
      LoadedWorkspaces loaded = load_workspaces(*path);
      self.workspaces_file_ = loaded.stamp;
      self.keep_workspaces_file_ = loaded.unreadable;
      const terminal::CellSize cell = terminal::measure_cell(self.config_->font, 0.0f, window.text_shaper());
      self.restore_workspaces(std::move(loaded.workspaces), cx,
                              GridBasis{self.lone_pane_size(window.viewport_size()), cell.width, cell.height,
                                        window.scale_factor()});
    }
  }
  // An empty list stands for every way of having nothing to restore: restoring not asked for, no
  // path to the file, or no workspaces in it. All of them lead to a fresh first pane.
  const bool restored = !self.workspaces_.empty();
  if (restored) {
    const Workspace& first = self.workspaces_.front();
    self.focus_pane(first.tabs.at(first.active_tab).focused, window, cx);
  } else {
    // The first pane's child starts at the size the chrome leaves it,
    // instead of 80×24 and a resize.
    const terminal::CellSize cell = terminal::measure_cell(self.config_->font, 0.0f, window.text_shaper());
    const auto [cols, rows] = terminal::fit_grid(self.lone_pane_size(window.viewport_size()),
                                                 self.config_->window.padding, cell.width, cell.height);
    // The pane comes first because the tab stores its id, and the focus comes last because
    // active_tab() throws while the list of workspaces is empty.
    const PaneId first = self.start_pane(self.start_dir_, std::move(command), cx,
                                         terminal::MeasuredGrid{cols, rows, cell.width, cell.height,
                                                                window.scale_factor()},
                                         std::move(early));
    Workspace workspace;
    workspace.name = lowest_free_workspace_name(self.workspaces_);
    workspace.tabs.emplace_back(first);
    self.workspaces_.push_back(std::move(workspace));
    self.focus_pane(first, window, cx);
  }

  // Said once the toasts can show: the window opens elsewhere than asked.
  static FirstWindowNotice first_window_notice;
  // The notice object is a static local, so there is one for the whole process and whatever take
  // records in it carries over to later windows.
  std::optional<std::string> start_notice =
      first_window_notice.take(directory, cli::command_line().directory, self.start_dir_, os::home_dir(),
                               restored);
  if (error_text) self.push_error_toast(std::move(*error_text));
  self.show_keymap_warnings(*self.keymap_);
  self.notice_missing_font_family(window, cx);
  if (start_notice) self.push_logged_toast(std::move(*start_notice), false, cx);
  // Skipping is mentioned when it made a difference, that is, when some workspace has a startup
  // command.
  if (self.skip_startup_commands_ &&
      std::any_of(self.workspaces_.begin(), self.workspaces_.end(),
                  [&](const Workspace& w) { return self.workspace_has_startup_commands(w); })) {
    self.push_notice("startup commands skipped for this launch", cx);
  }
  self.check_last_version(window, cx);
  self.refresh_git_summary(cx);
  if (update::automatic_checks_allowed(update::executable_path())) self.start_update_check_loop(cx);
  return self;
}

void Zelta::check_last_version(ui::Window& window, Cx& cx) {
  const auto dir = os::cache_dir();
  if (!dir) return;
  if (!update_last_version(*dir / "last_version.txt", running_version)) return;
  // A pinned What's New restored at this start shows the notes of this
  // build already. A second one would lay out the same page file at its
  // own width, under the other's pager, which reads on from it unreloaded.
  if (const std::optional<PaneId> restored = whats_new_pane(cx.app())) {
    show_pane(*restored, window, cx);
    return;
  }
  show_whats_new(window, cx);
}

// Both lookups use at(), which throws when out of range. Code that removes or reorders workspaces
// or tabs must therefore leave both active indexes pointing at existing entries.
const Tab& Zelta::active_tab() const {
  const Workspace& workspace = workspaces_.at(active_workspace_);
  return workspace.tabs.at(workspace.active_tab);
}

ui::Entity<terminal::TerminalPane> Zelta::active_pane() const {
  auto it = panes_.panes.find(active_tab().focused);
  base::check(it != panes_.panes.end(), "active pane id is always present in the pane map");
  return it->second;
}

// Meant for ids that may have outlived their pane: a missing one gives no value, where active_pane
// treats it as a broken invariant.
std::optional<ui::Entity<terminal::TerminalPane>> Zelta::pane(PaneId id) const {
  auto it = panes_.panes.find(id);
  if (it == panes_.panes.end()) return std::nullopt;
  return it->second;
}

// The new pane is in the pane map when this returns but belongs to no tab yet, so the caller has
// to put the id into a layout.
PaneId Zelta::start_pane(std::string directory, std::optional<std::vector<std::string>> command, Cx& cx,
                         std::optional<terminal::MeasuredGrid> grid,
                         std::shared_ptr<terminal::EarlyChild> early, bool start_in_background) {
  terminal::TerminalPane::Seed seed;
  seed.config = config_;
  seed.theme = theme_;
  seed.tree_root = tree_.read(cx.app()).root();
  seed.start_dir = std::move(directory);
  seed.command = std::move(command);
  seed.grid = grid;
  seed.early = std::move(early);
  if (start_in_background) {
    if (!takeovers_) takeovers_ = std::make_shared<terminal::Takeovers>();
    seed.takeovers = takeovers_;
  }
  // The event handler must capture the id before the pane exists. This relies on create giving the
  // pane the number that next_pane_id holds now.
  const PaneId id = panes_.next_pane_id;
  terminal::TerminalPane::create(panes_, std::move(seed), cx,
                                 [id](Zelta& root, const terminal::TerminalEvent& event, Cx& root_cx) {
                                   root.on_terminal_event(id, event, root_cx);
                                 });
  return id;
}

std::string Zelta::home_or_root() const {
  // HOME, else the user database: a launcher may start us without HOME.
  if (const auto home = os::home_dir()) return home->string();
  return "/";
}

void Zelta::close_window(ui::App& app) const {
  if (ui::Window* w = window(app)) w->close();
}

// ---- Live reload ----

void Zelta::reset_drawer_width() {
  // Saved at once, as window.txt would otherwise keep the old width until the next save.
  drawer_width_.reset();
  save_window_geometry();
}

// Unlike create, which only resolves the keymap, this also installs its bindings in the
// application. Warnings go straight to a toast, while errors are returned for the caller to
// report.
std::vector<std::string> Zelta::install_keymap(const config::KeymapConfig& keymap, ui::App& app) {
  auto resolved = std::make_shared<keymap::ResolvedKeymap>(keymap::resolve_keymap(keymap));
  keymap::install_key_bindings(app, *resolved);
  show_keymap_warnings(*resolved);
  // Copied out here because the move on the next line leaves `resolved` null.
  std::vector<std::string> errors = resolved->errors;
  keymap_ = std::move(resolved);
  return errors;
}

// config_ must already hold the configuration to apply, since only the theme is passed in. A
// change of system appearance comes through here too, with the configuration as it was.
void Zelta::apply_config(config::ThemeRef theme, Cx& cx) {
  theme_ = std::move(theme);
  tree_.update(cx.app(), [&](tree::FileTree& tree, tree::FileTree::Cx& tcx) {
    tree.set_config(config_, theme_);
    tree.rebuild_rows(tcx);
  });
  for (const auto& [id, pane] : panes_.panes) {
    pane.update(cx.app(), [&](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>& pcx) {
      terminal::apply_pane_config(p, config_, theme_, pcx);
    });
  }
  if (ui::Window* window = cx.app().window(window_id_)) notice_missing_font_family(*window, cx);
  cx.notify();
}

void Zelta::notice_missing_font_family(ui::Window& window, Cx& cx) {
  // The whole list is compared, so a reload that leaves the font families alone says nothing
  // again. Only the last list is remembered: going from A to B and back checks A a second time.
  if (config_->font.family == font_families_checked_) return;
  font_families_checked_ = config_->font.family;
  const ui::Font font = config::build_terminal_font(config_->font, false, ui::FontStyle::Normal);
  const std::optional<std::string> used = window.text_shaper().substitute_family(font);
  if (!used) return;
  push_logged_toast(fmt::format("font family \"{}\" not found: using {}", font.family, *used), false, cx);
}

// ---- Window frame and observers ----

void Zelta::save_window_geometry() const {
  // Until a frame has been recorded there is no geometry to write, and the file stays as it is.
  if (!window_frame_) return;
  const auto dir = os::cache_dir();
  if (!dir) return;
  std::error_code ec;
  // The overload with an error code does not throw, and the result of the write is dropped too, so
  // a failed save goes unreported.
  std::filesystem::create_directories(*dir, ec);
  // Replaced, not written in place: a FIFO there would freeze the window.
  [[maybe_unused]] auto written = os::write_file_atomically(
      *dir / "window.txt", window_geometry_text(*window_frame_, drawer_width_), {.mode = std::nullopt, .durable = false});
}

// Since this runs at every release of the button, it writes nothing unless a drag was on. A drawer
// drag ends in window.txt and a divider drag in the workspaces file.
void Zelta::commit_pending_saves(Cx& cx) {
  if (drawer_drag_) {
    drawer_drag_ = false;
    save_window_geometry();
    cx.notify();
  }
  if (divider_drag_) {
    divider_drag_.reset();
    save_workspaces();
    cx.notify();
  }
}

void Zelta::on_window_activation(ui::Window& window, Cx& cx) {
  if (window.is_active() == window_active_) return;
  window_active_ = window.is_active();
  cx.notify();
}

void Zelta::on_appearance_change(ui::Window& window, Cx& cx) {
  const bool dark = ui::is_dark(window.appearance());
  if (dark == dark_appearance_) return;
  // Recorded even when the theme stays as it is, because the picker is open or the system is not
  // followed, so dark_appearance() still tells the window's present state.
  dark_appearance_ = dark;
  // The theme picker's preview stays until it is confirmed or cancelled.
  const bool picking = overlay_ && std::holds_alternative<overlays::ThemePicker>(*overlay_);
  if (config_->colors.follow_system && !picking) apply_config(theme_for(*config_, dark), cx);
}

}  // namespace zelta::app

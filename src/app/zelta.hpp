#pragma once
// The window's root view: the model of one window. Workspaces of tabs of
// split panes, the pane map, the drawer's file tree, the toasts, the
// closed-tab stack, the saved window frame and the shared configuration,
// theme and keymap. Child views never hold it; it hears the panes through
// their events. UI thread only.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/chrome.hpp"
#include "app/config_reload.hpp"
#include "app/open_path.hpp"
#include "app/overlay.hpp"
#include "app/saved_workspaces.hpp"
#include "app/window_frame.hpp"
#include "app/workspace.hpp"
#include "config/handles.hpp"
#include "keymap/resolve/resolve_keymap.hpp"
#include "markdown/preview.hpp"
#include "panes/node.hpp"
#include "terminal/mod/pane.hpp"
#include "terminal/mod/startup.hpp"
#include "tree/mod/file_tree.hpp"
#include "tree/mod/git_summary.hpp"
#include "update/release_feed.hpp"
#include "ui/clock.hpp"
#include "ui/context.hpp"
#include "ui/element.hpp"
#include "ui/image.hpp"
#include "ui/input.hpp"
#include "ui/text_element.hpp"
#include "ui/uniform_list.hpp"
#include "ui/window.hpp"

namespace zelta::app {

// The version last_version.txt records.
inline constexpr std::string_view running_version = "0.8.2";
// How long a failed command marks a pane that did not have the keys, and
// when the task that clears such marks runs.
inline constexpr std::chrono::milliseconds failure_mark{1500};
inline constexpr std::chrono::milliseconds failure_mark_expiry{1600};
inline constexpr std::chrono::seconds command_tick{1};
inline constexpr std::chrono::seconds geometry_save_delay{1};
inline constexpr std::size_t max_closed_tabs = 10;
inline constexpr std::size_t max_notification_targets = 200;
// How long after a window's start Shift still skips its startup commands.
inline constexpr std::chrono::milliseconds startup_skip_window{1500};
// Past this many toasts the oldest one that fades goes early, so notices
// a program provokes cannot pile up faster than they fade.
inline constexpr std::size_t max_toasts = 32;
// Columns assumed for a tab before any of its panes was laid out.
inline constexpr std::uint64_t unlaid_tab_columns = 80;
// The least a pane keeps when a split is resized: columns, rows, and a cap
// on the share.
inline constexpr float min_pane_columns = 20;
inline constexpr float min_pane_rows = 3;
inline constexpr float max_min_share = 0.45f;
// The status bar's git summary is read again this often.
inline constexpr std::chrono::seconds git_summary_poll{3};
using terminal::busy_cd_notice;
inline constexpr std::string_view control_cd_notice = "can't cd there: the name contains control characters";
inline constexpr std::string_view unwritten_cd_notice = "can't cd there: the request could not be written";

// The width in columns of a markdown preview page: the tab's columns, or
// for a split the columns that half of the active pane's width leaves
// beside its padding (40 while that pane was never laid out).
std::uint64_t preview_page_columns(bool split, std::uint64_t tab_columns,
                                   const std::optional<terminal::GridLayout>& pane_layout, float padding_x);
// "preview: NAME", the title of a markdown preview's tab, NAME the file's
// name.
std::string preview_tab_title(const std::string& source);
// What the status bar calls a page's pager: "preview NAME" for a markdown
// file's preview, "what's new" without one.
std::string page_label(const std::optional<std::string>& preview_source);


// What a notification click found in a root view: not its id, its id with
// the pane gone (the entry is dropped, nothing else changes), or the pane
// shown.
enum class NotificationClick { Unknown, Gone, Shown };

// Posts a desktop notification: title, body, the id its click comes back as.
using NotificationSender =
    std::function<void(const std::string&, const std::string&, std::optional<std::uint64_t>)>;

// A divider held by the pointer: the split it belongs to, its ratios at
// the press (every move starts again from them), the divider between
// children `index` and `index + 1`, the pointer's coordinate along the axis
// at the press, pixels per unit of ratio, and the least share a child keeps.
struct DividerDrag {
  panes::Path path;
  std::vector<float> ratios;
  std::size_t index = 0;
  float start = 0;
  float extent = 0;
  float minimum = 0;
  panes::Axis axis = panes::Axis::Horizontal;
};

// The workspace context menu: its workspace and where it was opened, in
// window coordinates.
struct WorkspaceMenu {
  std::size_t workspace = 0;
  ui::Point at;
};

enum class WorkspaceMenuEntry { Rename, Pin, Startup, Delete };

class Zelta {
 public:
  using Cx = ui::Context<Zelta>;

  // Builds the root view of `window`: the theme for the window's appearance,
  // the start directory, the file tree, the live reload, the keymap, the
  // drawer width of window.txt, the pinned workspaces of workspaces.json
  // when `restore` is set, else (or when none come back) the first
  // workspace with one pane (running `command` when given, else the user's
  // shell), the sticky error toast of the configuration or keymap, the
  // notice of skipped startup commands, and last_version.txt. Nothing here
  // can fail the window. A fresh first pane adopts `early` when it was
  // started for the same command and directory; otherwise it is ended.
  static Zelta create(config::Config config, std::optional<std::string> config_error,
                      std::optional<std::string> directory,
                      std::optional<std::vector<std::string>> command, bool restore,
                      ui::Window& window, Cx& cx, std::shared_ptr<terminal::EarlyChild> early = nullptr);

  // The window's whole element tree; see render_root_view.
  ui::AnyElement render(ui::Window& window, Cx& cx) { return render_root_view(window, cx); }

  // ---- Reading the model ----
  const config::ConfigRef& config() const { return config_; }
  const config::ThemeRef& theme() const { return theme_; }
  const std::string& start_directory() const { return start_dir_; }
  const std::vector<Workspace>& workspaces() const { return workspaces_; }
  std::size_t active_workspace() const { return active_workspace_; }
  std::size_t workspaces_selected() const { return workspaces_selected_; }
  const Tab& active_tab() const;
  PaneId active_pane_id() const { return active_tab().focused; }
  // The focused pane of the active tab; its absence is a broken invariant.
  ui::Entity<terminal::TerminalPane> active_pane() const;
  std::optional<ui::Entity<terminal::TerminalPane>> pane(PaneId id) const;
  // The focus handles that give the keys to the active pane and to the tree.
  ui::FocusHandle active_pane_focus(ui::App& app) const { return active_pane().read(app).focus; }
  ui::FocusHandle tree_focus() const { return file_tree().focus; }
  // Whether a pane of these has a startup command (a preview's pager is
  // not one).
  bool any_has_startup_command(const std::vector<PaneId>& panes) const;
  bool workspace_has_startup_commands(const Workspace& workspace) const;
  const std::map<PaneId, ui::Entity<terminal::TerminalPane>>& panes() const { return panes_.panes; }
  const std::deque<ClosedTab>& closed_tabs() const { return closed_tabs_; }
  const std::vector<Toast>& toasts() const { return toasts_; }
  const tree::FileTree& file_tree() const { return tree_.read(*app_); }
  const ui::Entity<tree::FileTree>& tree_entity() const { return tree_; }
  // The status bar's git state of the focused pane's directory; absent
  // until a read found a repository (tree::git_summary_text draws it).
  const std::optional<tree::GitSummary>& git_summary() const { return git_summary_; }
  bool drawer_open() const { return drawer_open_; }
  std::optional<float> drawer_width() const { return drawer_width_; }
  const std::optional<Bounds4>& window_frame() const { return window_frame_; }
  bool delete_pending() const { return delete_pending_; }
  const ui::FocusHandle& workspaces_focus() const { return workspaces_focus_; }
  // The panel's list scrolls; a handle shares its position between frames.
  const ui::ScrollHandle& workspaces_scroll() const { return workspaces_scroll_; }
  // An override, once toggled, decides for this window whatever the
  // configuration says later.
  bool tab_bar_visible() const;
  bool status_bar_visible() const;
  std::optional<bool> tab_bar_override() const { return tab_bar_override_; }
  std::optional<bool> status_bar_override() const { return status_bar_override_; }
  bool dark_appearance() const { return dark_appearance_; }
  bool window_active() const { return window_active_; }
  const std::map<PaneId, ui::Instant>& pane_highlights() const { return pane_highlights_; }
  const std::map<std::uint64_t, PaneId>& notification_panes() const { return notification_panes_; }
  bool command_ticker_active() const { return command_ticker_active_; }
  bool run_startup_commands() const { return run_startup_commands_; }
  // Saves of the workspaces file, written or not.
  std::uint64_t workspace_saves() const { return workspace_saves_; }

  void set_notification_sender(NotificationSender sender) { send_notification_ = std::move(sender); }

  // ---- Workspaces, tabs and panes ----
  // The first tab, in workspace then tab order, whose leaves hold the pane.
  std::optional<std::pair<std::size_t, std::size_t>> find_pane(PaneId pane) const;
  // [window] new_tab_directory: "home", or the active pane's directory.
  std::string new_pane_directory(ui::App& app) const;
  static std::string lowest_free_workspace_name(const std::vector<Workspace>& workspaces);
  void new_tab(ui::Window& window, Cx& cx);
  // Shows tab `index` of the active workspace and focuses its pane.
  void select_tab(std::size_t index, ui::Window& window, Cx& cx);
  // Shows the workspace and tab that hold the pane and focuses it; false
  // when no tab holds it.
  bool show_pane(PaneId pane, ui::Window& window, Cx& cx);
  void new_workspace(ui::Window& window, Cx& cx);
  void split_focused_pane(int direction, ui::Window& window, Cx& cx);
  void insert_pane_beside(PaneId added, int direction, ui::Window& window, Cx& cx);
  // False only when the pane is the window's last and [tabs] close_last is
  // "workspace": nothing changes, and the caller closes the window.
  bool close_pane(PaneId pane, ui::Window& window, Cx& cx);
  // With `move_keys` false (a pane that ended by itself and did not hold
  // the keys), the keys stay where they are; the pane shown next is still
  // followed by the tree and the status bar.
  void close_tab(std::size_t workspace, std::size_t tab, ui::Window& window, Cx& cx, bool move_keys = true);
  bool close_last_tab(std::size_t workspace, ui::Window& window, Cx& cx, bool move_keys = true);
  void close_workspace(std::size_t workspace, ui::Window& window, Cx& cx, bool move_keys = true);
  void close_other_panes(ui::Window& window, Cx& cx);
  void move_tab(std::size_t from, std::size_t to, Cx& cx);
  void sync_broadcast(std::size_t workspace, std::size_t tab, Cx& cx);
  // Inverts the active tab's broadcast flag; with one pane, says why not.
  void toggle_broadcast(Cx& cx);
  // Starts `command` in `directory` in a new tab opened from the focused
  // pane (closing it while shown goes back there), or beside that pane;
  // the new pane, already in the pane map.
  PaneId open_in_tab_or_split(std::string command, std::string directory, std::optional<std::string> title,
                            bool split, ui::Window& window, Cx& cx, std::optional<std::string> label = std::nullopt);

  // ---- Tab actions (tab_pane_actions.cpp) ----
  // Tab `number` (from 1) of the active workspace; nothing past the end.
  void select_tab_number(std::size_t number, ui::Window& window, Cx& cx);
  // The next (+1) or previous (-1) tab, round the ends.
  void select_adjacent_tab(int step, ui::Window& window, Cx& cx);
  // Swaps the active tab with its neighbour on that side; no wrapping.
  void move_active_tab(int step, Cx& cx);
  void open_rename_tab_prompt(std::size_t tab, ui::Window& window, Cx& cx);
  void reopen_closed_tab(ui::Window& window, Cx& cx);

  // ---- Pane actions (tab_pane_actions.cpp) ----
  void equalize_active_tab(Cx& cx);
  void toggle_zoom(Cx& cx);
  // Closes the other panes of the tab: one at once, more after asking.
  void close_other_panes_asking(ui::Window& window, Cx& cx);
  // Opens the Confirm overlay for `others` panes; yes calls close_other_panes.
  void confirm_close_other_panes(std::size_t others, ui::Window& window, Cx& cx);
  void swap_focused_pane(Cx& cx);

  // ---- Workspace actions (workspace_actions.cpp) ----
  void select_workspace(std::size_t index, ui::Window& window, Cx& cx);
  void move_workspaces_selection(int step, Cx& cx);
  void open_selected_workspace(ui::Window& window, Cx& cx);
  void ask_delete_selected_workspace(Cx& cx);
  void toggle_selected_workspace_pinned(Cx& cx);
  void workspaces_escape(ui::Window& window, Cx& cx);
  void open_new_workspace_prompt(ui::Window& window, Cx& cx);
  void open_rename_workspace_prompt(std::size_t workspace, ui::Window& window, Cx& cx);
  void open_startup_editor(std::size_t workspace, ui::Window& window, Cx& cx);
  // The panel's answer to a pending delete: "y" deletes, any other key
  // keeps; either way the key stops here. Without a question, the key goes on.
  void on_workspaces_key_down(const ui::KeyDownEvent& event, ui::Window& window, Cx& cx);

  // ---- Workspaces panel (workspaces_panel.cpp) ----
  // The row's "×": closes the workspace at once, ending a delete question.
  void close_workspace_from_panel(std::size_t workspace, ui::Window& window, Cx& cx);
  // Moves workspace `from` to index `to`; the active and selected indexes
  // keep pointing at the same workspaces; saves. Stale indexes do nothing.
  void move_workspace(std::size_t from, std::size_t to, Cx& cx);

  // ---- Focus and chrome actions (workspace_actions.cpp) ----
  void focus_toggle(ui::Window& window, Cx& cx);
  void focus_tree(ui::Window& window, Cx& cx);
  void focus_terminal(ui::Window& window, Cx& cx);
  void focus_workspaces(ui::Window& window, Cx& cx);
  void toggle_drawer(ui::Window& window, Cx& cx);
  void reveal_in_tree(ui::Window& window, Cx& cx);
  void toggle_tab_bar(Cx& cx);
  void toggle_status_bar(Cx& cx);

  // ---- Application actions (workspace_actions.cpp) ----
  // Every pane of the window, in every workspace and tab.
  void adjust_font_sizes(float step, Cx& cx);
  void reset_font_sizes(Cx& cx);
  void show_changelog(ui::Window& window, Cx& cx);

  // ---- Markdown pages (markdown_pages.cpp) ----
  // The active pane's column count (80 before it was measured).
  std::uint64_t pane_columns(ui::App& app) const;
  // The release notes as a page in a new "what's new" tab; a toast when the
  // page cannot be written.
  void show_whats_new(ui::Window& window, Cx& cx);
  // The first What's New pane in workspace and tab order.
  std::optional<PaneId> whats_new_pane(ui::App& app) const;
  // The markdown file as a page in a new tab or split ([markdown]
  // preview_in), titled "preview: NAME"; a toast when it cannot be rendered.
  void preview_markdown(const std::string& path, ui::Window& window, Cx& cx);
  // "Preview markdown" reaching the root view: the tree's selected row, when
  // it is a markdown file (the tree's own listener takes the action first
  // wherever the tree's element is drawn and focused).
  void preview_tree_selection(ui::Window& window, Cx& cx);
  std::optional<std::string> tree_preview_target(ui::App& app) const;

  // Makes `theme` the window's and hands it with the configuration to every
  // pane and the tree.
  void apply_config(config::ThemeRef theme, Cx& cx);
  // When the configured font family has no face, a notice naming it and the
  // family drawn instead: the text still looks right, so nothing else would
  // tell the user the setting took no effect. Once per family the window's
  // configuration names.
  void notice_missing_font_family(ui::Window& window, Cx& cx);

  // ---- Saved workspaces ----
  // What a tab's whole layout gets in this window: each restored pane's
  // shell starts at its share of it, shown or not, so a startup command in
  // a tab behind sees its size and not 80×24.
  struct GridBasis {
    ui::Size box;  // the tab's layout area
    float cell_width = 0, cell_height = 0, scale = 1;
  };
  // Writes the pinned workspaces to workspaces.json; with none pinned,
  // deletes the file when this window restored it or wrote it last.
  void save_workspaces();
  // A saved layout as live panes with fresh shells in the saved
  // directories, created depth first (restoring saved workspaces and
  // reopening a closed tab); each pane's startup command is set,
  // and armed when `run` is on.
  panes::Node<PaneId> restore_layout(const panes::Node<panes::SavedPane>& saved, bool run, Cx& cx,
                                     std::optional<GridBasis> basis = std::nullopt);
  // Shift pressed within 1.5 s of the window's start skips the startup
  // commands still waiting for their shells, as Shift held at the start does.
  void on_startup_skip_modifiers(ui::Window& window, Cx& cx);
  // Pins or unpins a workspace and saves; an index out of range does nothing.
  void set_workspace_pinned(std::size_t workspace, bool pinned, Cx& cx);

  // ---- Focus and geometry ----
  void focus_pane(PaneId pane, ui::Window& window, Cx& cx);
  FocusTarget current_focus_target(const ui::Window& window) const;
  void focus_neighbour_pane(int direction, ui::Window& window, Cx& cx);
  // Where the pane was laid out in the last frame, padding included.
  std::optional<ui::Bounds> pane_metrics(PaneId pane, ui::App& app) const;
  void resize_focused_split(panes::Axis axis, float cells, Cx& cx);
  std::uint64_t tab_columns(ui::App& app) const;

  // ---- What panes report ----
  void on_terminal_event(PaneId pane, const terminal::TerminalEvent& event, Cx& cx);
  // What the file tree asks of the window (tree_events.cpp).
  void on_tree_event(const tree::FileTreeEvent& event, Cx& cx);
  // The active pane's shell changes to `path`: through the integration's
  // cd request, else typed as a cd command; never into a busy pane.
  void cd_active_pane(const std::string& path, Cx& cx);
  // The pane's shell dropped a cd asked of it and stayed where it was: a
  // tree that follows it goes back there from the root picked for the cd.
  void tree_after_dropped_cd(PaneId pane, ui::App& app);
  // Whether the pane's shell reported a command that has not finished, as
  // its command log holds it: a command the shell never reported the end
  // of ends at the next prompt there, with no event to tell this view.
  bool command_running(PaneId pane, ui::App& app) const;
  bool any_command_running(ui::App& app) const;

  // ---- Notifications, the update check, opening paths, running commands ----
  // A clicked notification: when this view registered `id`, forgets it and,
  // if its pane still exists, shows the pane's workspace and tab and focuses
  // the pane (Shown: the caller then raises the application and the window).
  NotificationClick activate_notification(std::uint64_t id, ui::Window& window, Cx& cx);
  // The update check: Idle, Checking, or a newer release Available.
  const update::UpdateState& update_state() const { return update_state_; }
  // Starts a check unless one runs; a manual one answers with a toast when
  // nothing is newer or the check failed.
  void check_for_updates(bool manual, Cx& cx);
  // The automatic checks: 15 s from now, then every 6 hours. Started when
  // the window is built, unless the program runs from a build folder.
  void start_update_check_loop(Cx& cx);
  // Opens the offered release's page; nothing without an offer.
  void install_update(Cx& cx);
  // A picture inline in a new pane, else the file in $EDITOR at the
  // position through the user's shell, else revealed in the tree. A name
  // with control characters is refused with a notice.
  void open_path(const std::string& path, std::optional<TextPosition> position, ui::Window& window, Cx& cx);
  // config.toml in the editor.
  void open_settings(ui::Window& window, Cx& cx);
  // Types `command` (text for the user's shell) into the focused pane when
  // its shell waits at its prompt, else runs it in a new tab or split.
  // `label` names it in the status bar and notices, and keeps it out of the
  // command history.
  void run_in_pane(const std::string& command, std::string label, ui::Window& window, Cx& cx);
  // A command runs in the pane, its foreground process is no shell, or its
  // child has ended.
  bool pane_busy(PaneId pane, ui::App& app) const;
  // The pane's startup command still waits for its shell: a command typed
  // now would run before it, and the startup command would then be typed
  // into whatever that command started.
  bool startup_waits(PaneId pane, ui::App& app) const;
  const std::deque<std::string>& recent_files() const { return recent_files_; }

  // ---- Window frame and observers ----
  void save_window_geometry() const;
  // At every left-button release: ends a drawer or divider drag.
  void commit_pending_saves(Cx& cx);
  void on_window_activation(ui::Window& window, Cx& cx);
  void on_appearance_change(ui::Window& window, Cx& cx);

  // ---- Window chrome (root_render.cpp, tab_bar.cpp, app_menu.cpp, split_render.cpp) ----
  // Per frame: follows the focused pane, drops an overlay that lost the
  // keys, clears the tab's activity, sends the window's background and
  // title when they changed, tracks the frame; then the status bar, the
  // drawer, the tab bar, the panes and the layers above them.
  ui::AnyElement render_root_view(ui::Window& window, Cx& cx);
  ChromeColors chrome_colors() const { return ChromeColors(*theme_, config_->window); }
  float drawer_width_for(float viewport_width) const;
  // What the chrome leaves a tab's only pane inside its border.
  ui::Size lone_pane_size(ui::Size viewport) const;
  // The application menu: the index of the expanded menu while it is open.
  const std::optional<std::size_t>& open_app_menu() const { return open_app_menu_; }
  // The menu button and "app::menu": open on the first menu, or close.
  void toggle_app_menu(Cx& cx);
  // Hover or press on a heading of the open menu; nothing while closed.
  void show_app_menu(std::size_t menu, Cx& cx);
  void close_app_menu(Cx& cx);
  // Closes the menu and hands a copy of the item's action to the window.
  void run_app_menu_item(const ui::BoxedAction& action, ui::Window& window, Cx& cx);
  const std::optional<WorkspaceMenu>& workspace_menu() const { return workspace_menu_; }
  // The workspaces panel's right-click on a row: selects it and opens the
  // menu there.
  void open_workspace_menu(std::size_t workspace, ui::Point at, Cx& cx);
  void close_workspace_menu(Cx& cx);
  void run_workspace_menu_entry(WorkspaceMenuEntry entry, std::size_t workspace, ui::Window& window, Cx& cx);
  // A left press on tab `index`: select it, or rename it on a double press.
  void press_tab(std::size_t index, int click_count, ui::Window& window, Cx& cx);
  // The tab's ×: closes the tab holding `pane` now, wherever it moved.
  void press_tab_close(PaneId pane, ui::Window& window, Cx& cx);
  const std::optional<DividerDrag>& divider_drag() const { return divider_drag_; }
  bool drawer_dragging() const { return drawer_drag_; }
  // Whether dividers and the drawer edge take presses now.
  bool chrome_handles_live() const;
  // A press on divider `index` of the split at `path` of the active tab.
  void press_divider(const panes::Path& path, std::size_t index, panes::Axis axis, ui::Point at, Cx& cx);
  // The drawer edge: a press starts a drag, a double press forgets the width.
  void press_drawer_edge(int click_count, Cx& cx);
  // The pointer over the drag layer: resizes the drawer or moves the divider.
  void drag_pointer_move(ui::Point at, ui::Window& window, Cx& cx);

  // ---- Toasts (toasts.cpp) ----
  // A sticky error toast replacing the earlier sticky error; also printed
  // on standard error. The caller redraws.
  void push_error_toast(std::string text);
  // Removes the sticky error.
  void remove_sticky_toasts();
  // The keymap's warnings (bindings that never run or that hide others) in
  // a sticky toast in the notices' colours, replacing the earlier one, or
  // none without warnings; also printed on standard error. The entries
  // bind, so they are no error. The caller redraws.
  void show_keymap_warnings(const keymap::ResolvedKeymap& keymap);
  // Hands the URL to the desktop; when that fails (no xdg-open, which a
  // desktop user never sees on standard error) an error toast says why.
  void open_url(std::string_view url, Cx& cx);
  // A plain notice that fades after `fade_after` (4 s unless said).
  void push_notice(std::string text, Cx& cx, std::chrono::seconds fade_after = std::chrono::seconds{4});
  // A toast that fades after 8 s, written on standard error as well: what
  // went wrong where the window was not told (a desktop launch hides the
  // standard error).
  void push_logged_toast(std::string text, bool error, Cx& cx);
  // A toast with the next id that fades after `fade_after`; redraws.
  void push_toast(std::string text, bool error, std::chrono::seconds fade_after, Cx& cx);
  // Removes every toast with this id; false when there was none.
  bool remove_toast(std::uint64_t id);

  // ---- Overlays (overlay_ops.cpp, overlay_render.cpp) ----
  const std::optional<overlays::ModalOverlay>& overlay() const { return overlay_; }
  const ui::FocusHandle& overlay_focus() const { return overlay_focus_; }
  const ui::ImageHandle& logo() const { return logo_; }
  ui::WindowId window_id() const { return window_id_; }
  // Replaces the open overlay (dropping it without a cancel), keeps the keys
  // on the overlay and redraws; every opener ends here.
  void show_overlay(overlays::ModalOverlay overlay, ui::Window& window, Cx& cx);
  // Closes the open overlay the way the user cancels it, without touching
  // the theme, and gives the focus back.
  void dismiss_overlay(ui::Window& window, Cx& cx);
  void close_overlay(const FocusTarget& target, ui::Window& window, Cx& cx);
  // Escape: the theme picker first puts the theme it saved back.
  void cancel_overlay(ui::Window& window, Cx& cx);
  void confirm_overlay(ui::Window& window, Cx& cx);
  void move_overlay_selection(int step, Cx& cx);
  void copy_overlay_selection(Cx& cx);
  void paste_into_overlay(Cx& cx);
  void select_all_in_overlay(Cx& cx);
  // Re-filters the palette, history or finder after its query changed.
  void refresh_overlay_results(Cx& cx);
  void open_theme_picker(ui::Window& window, Cx& cx);
  void open_about(ui::Window& window, Cx& cx);
  // The overlay element laid over the window; empty without an overlay.
  ui::AnyElement render_overlay(ui::Window& window, Cx& cx);
  // What the overlay's listeners do. `kind` is the ModalOverlay index the
  // listener was drawn for: with another kind open they do nothing.
  void on_overlay_key(const ui::KeyDownEvent& event, Cx& cx);
  void hover_overlay_row(std::size_t kind, std::size_t row, Cx& cx);
  void press_overlay_row(std::size_t kind, std::size_t row, ui::Modifiers modifiers, ui::Window& window, Cx& cx);
  // A press or a drag with the left button in the overlay's text field, at
  // the character boundary nearest `at` in the field's last layout.
  void press_overlay_input(const ui::TextLayout& layout, ui::Point at, bool shift, Cx& cx);
  void drag_overlay_input(const ui::TextLayout& layout, ui::Point at, Cx& cx);
  // ---- Palette, history and prompts (palette_overlay.cpp, history_overlay.cpp,
  // prompts.cpp, overlay_openers.cpp) ----
  // Action ids the palette ran in this window, most recent first, at most 20.
  const std::deque<std::string_view>& recent_actions() const { return recent_actions_; }
  // Before an opener: closes an overlay of `kind` and gives true (the key
  // closes its own overlay); closes any other the way cancel does.
  bool leave_overlay_for(std::size_t kind, ui::Window& window, Cx& cx);
  void toggle_palette(ui::Window& window, Cx& cx);
  void toggle_command_history(ui::Window& window, Cx& cx);
  void toggle_file_finder(ui::Window& window, Cx& cx);
  void open_palette(ui::Window& window, Cx& cx);
  void refresh_palette_results(Cx& cx);
  // Closes the palette, moves the focus to where the chosen action works
  // and dispatches it as its key binding would.
  void run_palette_selection(ui::Window& window, Cx& cx);
  void open_command_history(ui::Window& window, Cx& cx);
  void refresh_history_results(Cx& cx);
  // Choice 0 types the chosen command at the active pane's prompt, 1 runs
  // it; a command with control characters, or a busy pane (pane_busy, or
  // one whose startup command waits), is refused with a notice.
  void confirm_history(int choice, ui::Window& window, Cx& cx);
  void open_startup_command_prompt(ui::Window& window, Cx& cx);
  void confirm_prompt(ui::Window& window, Cx& cx);
  void confirm_startup_command(ui::Window& window, Cx& cx);
  void confirm_startup_editor(ui::Window& window, Cx& cx);
  // Saves, and reminds that only a pinned workspace keeps a command set.
  void toast_startup_command_set(bool found, std::size_t workspace, bool set, Cx& cx);
  // The file finder (finder.cpp): opens it over the tree root's index,
  // walking the root again when the index is of another root or 30 s old;
  // the old index serves until the new walk ends.
  void open_file_finder(ui::Window& window, Cx& cx);
  void refresh_finder_results(Cx& cx);
  // Stores a finished walk's index and ranks the open finder's query over
  // it, keeping the selected file selected.
  void replace_finder_index(overlays::FinderIndex index, Cx& cx);
  // The selected row: 0 opens it, 1 types its path at the active pane's
  // prompt, 2 reveals it in the tree.
  void confirm_file_finder(int mode, ui::Window& window, Cx& cx);
  // Ctrl+Enter (1) and Alt+Enter (2): the other arms of the finder and
  // (Ctrl+Enter) the history; other kinds confirm as with Enter.
  void confirm_overlay_choice(int choice, ui::Window& window, Cx& cx);
  // The file finder's index of paths below the tree root, while it exists.
  const std::optional<overlays::FinderIndex>& finder_index() const { return finder_index_; }
  bool finder_indexing() const { return finder_indexing_; }
  void set_finder_index(std::optional<overlays::FinderIndex> index, bool indexing) {
    finder_index_ = std::move(index);
    finder_indexing_ = indexing;
  }

  // ---- Live reload ----
  void set_config(config::ConfigRef config) { config_ = std::move(config); }
  void set_run_startup_commands(bool run) { run_startup_commands_ = run; }
  bool startup_commands_skipped() const { return skip_startup_commands_; }
  void reset_drawer_width();
  std::vector<std::string> install_keymap(const config::KeymapConfig& keymap, ui::App& app);

 private:
  PaneId start_pane(std::string directory, std::optional<std::vector<std::string>> command, Cx& cx,
                    std::optional<terminal::MeasuredGrid> grid = std::nullopt,
                    std::shared_ptr<terminal::EarlyChild> early = nullptr, bool start_in_background = false);
  void forget_pane(PaneId pane);
  void push_closed_tab(const Tab& tab, ui::App& app);
  RawTab snapshot_tab(const Tab& tab, ui::App& app) const;
  panes::Node<panes::SavedPane> snapshot_layout(const panes::Node<PaneId>& layout, ui::App& app) const;
  std::uint64_t register_notification_target(PaneId pane);
  PaneId restore_saved_pane(const panes::SavedPane& saved, bool run, Cx& cx,
                            std::optional<terminal::MeasuredGrid> grid = std::nullopt);
  // A restored pane's shell in its saved directory. One that cannot be
  // entered (a disk not mounted, a project renamed) leaves the shell where
  // Zelta started, and the pane keeps the saved directory for the next
  // start. Whether it could be entered goes to `enterable`.
  PaneId start_restored_shell(const panes::SavedPane& saved, Cx& cx, std::optional<terminal::MeasuredGrid> grid,
                              bool& enterable);
  // A saved preview pane: its markdown file rendered again at the pane's
  // width, in the background once the pane is first laid out, and shown as
  // a new preview is; a plain shell with an error toast when the file can
  // no longer be rendered, the same toast when it cannot by the time it is
  // first laid out.
  PaneId restore_preview_pane(const panes::SavedPane& saved, const std::string& source, Cx& cx,
                              std::optional<terminal::MeasuredGrid> grid);
  // A saved What's New pane: the notes of this build rendered at the pane's
  // width as a preview is, shown as a new What's New is; a plain shell with
  // an error toast when the page cannot be written.
  PaneId restore_whats_new_pane(const panes::SavedPane& saved, Cx& cx, std::optional<terminal::MeasuredGrid> grid);
  // A picture's viewer, built again for `picture` as it is now; a shell and
  // a toast when it is no picture any more (gone, or pictures switched off).
  PaneId restore_picture_pane(const panes::SavedPane& saved, const std::string& picture, Cx& cx,
                              std::optional<terminal::MeasuredGrid> grid);
  // The two above: a pager on the page file `page_name`, whose page
  // `reflow` renders once the pane is first laid out; `error` is the toast
  // when the page cannot be shown (`renderable` false, no page file, or
  // that first render gives no page).
  PaneId restore_page_pane(const panes::SavedPane& saved, std::string_view page_name, bool renderable,
                           std::function<std::optional<terminal::ReflowedPage>(std::uint64_t)> reflow,
                           const std::string& error, bool whats_new, Cx& cx,
                           std::optional<terminal::MeasuredGrid> grid);
  void restore_workspaces(std::vector<RawWorkspace> saved, Cx& cx, std::optional<GridBasis> basis = std::nullopt);
  // Starts a read of the git summary for the active pane's directory
  // ([status_bar] enabled, the directory known), one per window at a time.
  void refresh_git_summary(Cx& cx);
  void start_git_poll_loop(Cx& cx);
  void follow_focused_pane(Cx& cx);
  void set_tree_root(const std::string& path, ui::App& app);
  std::string home_or_root() const;
  ui::Window* window(ui::App& app) const { return app.window(window_id_); }
  void close_window(ui::App& app) const;
  void check_last_version(ui::Window& window, Cx& cx);
  // An error toast that fades after 8 s.
  void push_fading_error(std::string text, Cx& cx);
  // Opens `page` in less in a new pane that keeps its copy blocks and
  // re-flows it with `reflow`; `preview_source` is the markdown file of a
  // preview, `whats_new` marks What's New.
  void show_page(const markdown::RenderedPage& page,
                 std::function<std::optional<terminal::ReflowedPage>(std::uint64_t)> reflow, std::string directory,
                 std::string title, bool split, std::optional<std::string> preview_source, bool whats_new,
                 ui::Window& window, Cx& cx);
  void apply_update_result(update::FetchResult result, bool manual, Cx& cx);
  // Removes the toast `id` once `after` has passed.
  void fade_toast_later(std::uint64_t id, std::chrono::seconds after, Cx& cx);
  // Chrome pieces of the root view's render.
  void frame_bookkeeping(ui::Window& window, Cx& cx);
  // The panes the root view draws this frame: the active tab's, or its
  // zoomed pane alone.
  std::vector<PaneId> drawn_panes() const;
  // `width`: the bar's, the window's less the open drawer.
  ui::AnyElement render_tab_bar(const ChromeColors& colors, float width, Cx& cx);
  ui::AnyElement render_app_menu_button(const ChromeColors& colors, Cx& cx);
  ui::AnyElement render_app_menu(const ChromeColors& colors, ui::Window& window, Cx& cx);
  ui::AnyElement render_workspace_menu(const ChromeColors& colors, ui::Window& window, Cx& cx);
  ui::AnyElement render_split(const panes::Node<PaneId>& node, const panes::Path& path, ui::Hsla focus_colour,
                              std::optional<ui::FocusId> focused, const ChromeColors& colors, ui::Window& window,
                              Cx& cx);
  ui::AnyElement render_divider(const panes::Path& path, std::size_t index, panes::Axis axis, ui::Hsla colour,
                                Cx& cx);

  // Fields that own resources, released in this order.
  config::ConfigRef config_;
  config::ThemeRef theme_;
  std::vector<std::string> font_families_checked_;
  ui::Entity<tree::FileTree> tree_;
  std::vector<Workspace> workspaces_;
  ui::FocusHandle workspaces_focus_;
  ui::ScrollHandle workspaces_scroll_;
  // The panel row last scrolled into view: the selected one while the
  // panel has the keys (first), else the active one.
  std::optional<std::pair<bool, std::size_t>> workspaces_revealed_;
  terminal::TerminalPane::Registry panes_;
  std::vector<Toast> toasts_;
  std::shared_ptr<const keymap::ResolvedKeymap> keymap_;
  std::map<PaneId, ui::Instant> pane_highlights_;
  // Restored panes whose saved directory could not be entered: the saved
  // one, and where the shell started instead (Zelta's own directory). The
  // pane is saved with the first while its shell stays in the second, so
  // one start with a disk not mounted cannot move a startup command to
  // another folder for the next start.
  struct UnenteredDirectory {
    std::string saved;
    std::string fallback;
  };
  std::map<PaneId, UnenteredDirectory> unentered_directories_;
  // Restored shells started on the pool, waiting to be taken over a few
  // per turn (terminal/mod/spawn.hpp).
  std::shared_ptr<terminal::Takeovers> takeovers_;
  std::map<std::uint64_t, PaneId> notification_panes_;
  std::deque<std::string> recent_files_;  // newest first
  std::deque<std::string_view> recent_actions_;  // registry ids, newest first
  update::UpdateState update_state_;
  std::deque<ClosedTab> closed_tabs_;
  std::unique_ptr<::app::ConfigWatcher> config_watcher_;
  std::vector<ui::Subscription> subscriptions_;
  std::optional<overlays::ModalOverlay> overlay_;
  ui::FocusHandle overlay_focus_;
  ui::ImageHandle logo_;
  std::optional<overlays::FinderIndex> finder_index_;
  // Git's excludes file as named from each root the finder indexed (a
  // repository may set its own); asked once per root, none when git names
  // none.
  std::map<std::string, std::optional<std::string>> finder_excludes_;

  // Plain fields.
  ui::App* app_ = nullptr;  // the application this window lives in, for saves
  ui::WindowId window_id_ = 0;
  std::optional<FileStamp> workspaces_file_;  // the file as this window restored or last wrote it
  bool keep_workspaces_file_ = false;  // it was there but could not be read: never saved over
  std::string start_dir_;
  std::optional<float> drawer_width_;
  ui::Instant created_at_{};
  std::size_t active_workspace_ = 0;
  std::size_t workspaces_selected_ = 0;
  std::uint64_t next_toast_id_ = 0;
  std::optional<Bounds4> window_frame_;
  // x and y of window.txt at the start: what is saved again where the
  // window system tells no position.
  std::optional<ui::Point> saved_origin_;
  bool drawer_open_ = true;
  bool delete_pending_ = false;
  std::optional<bool> tab_bar_override_;
  std::optional<bool> status_bar_override_;
  bool drawer_drag_ = false;
  std::optional<std::size_t> open_app_menu_;
  std::optional<WorkspaceMenu> workspace_menu_;
  std::optional<DividerDrag> divider_drag_;
  std::vector<PaneId> drawn_panes_;  // at the last frame
  std::optional<std::string> sent_title_;                 // the title last given to the window
  std::optional<ui::WindowBackground> sent_background_;   // the background last given to it
  bool geometry_save_pending_ = false;
  bool command_ticker_active_ = false;
  bool dark_appearance_ = true;
  bool window_active_ = true;
  bool run_startup_commands_ = true;
  bool skip_startup_commands_ = false;
  NotificationSender send_notification_;
  std::uint64_t workspace_saves_ = 0;
  std::optional<tree::GitSummary> git_summary_;
  tree::SummaryReadGate git_summary_gate_;
  bool finder_indexing_ = false;
};

}  // namespace zelta::app

#pragma once
// The drawer's file tree, one entity per window: a lazily filled map of
// every path listed so far, the flat list of visible rows derived from it,
// the selection, the row filter and the input modes; its directories are
// listed and its git state read on the background executor, and each open
// directory is watched. UI thread only: background work returns values
// that foreground tasks merge in; tasks hold the tree weakly.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config/handles.hpp"
#include "line_edit/line_edit.hpp"
#include "os/file_watcher.hpp"
#include "tree/mod/entry.hpp"
#include "tree/mod/file_tree_event.hpp"
#include "tree/mod/git_status.hpp"
#include "tree/mod/listing.hpp"
#include "ui/app.hpp"
#include "ui/element.hpp"
#include "ui/focus.hpp"
#include "ui/geometry.hpp"
#include "ui/uniform_list.hpp"

namespace zelta::tree {

// Watcher events reach the tree this long after a path's last change.
inline constexpr std::chrono::milliseconds watch_debounce{250};
// A git read follows a batch of changes this much later, once per stream.
inline constexpr std::chrono::milliseconds git_refresh_delay{800};
inline constexpr std::chrono::seconds git_poll_interval{10};
// A directory with more entries than this that keeps changing is listed
// again at most once per watch_debounce: merging a listing of thousands of
// entries costs the UI thread milliseconds, and a folder where files come
// and go all the time sent one every watcher tick.
inline constexpr std::size_t busy_listing_entries = 1000;
// How long a directory the tree asked the shell to change to outweighs the
// shell's reports of other directories. The shell answers at its next
// prompt, which its own programs (git in a large repository) can hold back
// a moment; a request it never carries out (the directory went away, a busy
// pane turned it down) must not keep the tree from following for longer.
inline constexpr std::chrono::seconds shell_request_wait{2};

enum class TreeInputKind : std::uint8_t { Normal, Filter, ConfirmDelete };
struct TreeInputMode {
  TreeInputKind kind = TreeInputKind::Normal;
  std::string path;  // ConfirmDelete: what "y" moves to the trash
};

struct TreeMenu {
  std::optional<std::size_t> row;  // none: the tree root
  ui::Point position;
  // The row's path when the menu opened: rows that move meanwhile (a folder
  // above opening, files appearing) leave the menu on its own entry, and a
  // path no row shows any more leaves it on none. Empty: the index alone.
  std::string path;
};

// The debounced watcher and the directories registered with it.
struct TreeWatcher {
  std::unique_ptr<os::FileWatcher> debouncer;
  std::unordered_set<std::string> watched;
};

// Batches of distinct parent directories of the changed paths, and the
// paths whose attributes changed themselves, in order of first appearance;
// error batches and empty ones give nothing.
std::vector<std::string> changed_directories(const os::WatchBatch& batch);

using EntryMap = std::unordered_map<std::string, TreeEntry>;

// Appends the rows under `dir`, depth first.
void collect_rows(const std::string& dir, const EntryMap& entries, bool show_hidden, std::uint32_t depth,
                  std::vector<TreeRow>& out);
// Removes the path's entry and everything listed below it.
void remove_subtree(EntryMap& entries, const std::string& path);
// The last component, decoded leniently; empty when there is none.
std::string file_name_string(const std::string& path);

class FileTree {
 public:
  using Cx = ui::Context<FileTree>;

  // Builds the tree at `start_dir`: its watcher (the tree works unwatched
  // when that fails), the root's entry, the root's listing, the first git
  // read and the 10-second git poll.
  static FileTree create(config::ConfigRef config, config::ThemeRef theme, std::string start_dir, Cx& cx);

  // ---- Reading ----
  const std::string& root() const { return root_; }
  const EntryMap& entries() const { return entries_; }
  const std::vector<TreeRow>& rows() const { return rows_; }
  std::size_t selected() const { return selected_; }
  const GitStatusRef& git_statuses() const { return git_statuses_; }
  const std::unordered_set<std::string>& loading() const { return loading_; }
  const std::optional<std::string>& pending_reveal() const { return pending_reveal_; }
  bool watching() const { return watcher_.has_value(); }
  // The root's last listing found it gone: removed from a shell meanwhile.
  bool root_missing() const { return root_missing_; }
  bool watched(const std::string& dir) const { return watcher_ && watcher_->watched.contains(dir); }
  const line_edit::LineEdit& filter() const { return filter_; }
  bool show_hidden() const { return show_hidden_; }
  const config::ConfigRef& config() const { return config_; }
  const config::ThemeRef& theme() const { return theme_; }
  const TreeInputMode& input_mode() const { return input_mode_; }
  const std::optional<TreeMenu>& context_menu() const { return context_menu_; }
  bool git_refresh_pending() const { return git_refresh_pending_; }
  bool git_poll_in_flight() const { return git_poll_in_flight_; }
  // Listings and git reads started since creation.
  std::uint64_t listings_started() const { return listings_started_; }
  std::uint64_t git_reads_started() const { return git_reads_started_; }

  ui::FocusHandle focus;
  ui::ScrollHandle scroll;
  bool header_inset = false;  // set by the root view's render every frame
  float drag_scroll_speed = 0;
  bool autoscroll_running = false;
  // The folder the last row press opened or closed, and whether it was
  // open before; the next press replaces it (tree_pointer.cpp).
  struct PressToggle {
    std::string path;
    bool was_expanded = false;
  };
  std::optional<PressToggle> press_toggle;

  // ---- The model ----
  void expand_dir(const std::string& path, Cx& cx);
  void collapse_dir(const std::string& path, Cx& cx);
  void select_row(std::size_t index, Cx& cx);
  void select_parent(Cx& cx);
  void open_selected(Cx& cx);
  // Recomputes the rows, filters them and selects the remembered path; when
  // its entry is gone, the row that took its place (the one above when it
  // was last); when it only lost its row, its nearest ancestor with one.
  // Always redraws.
  void rebuild_rows(Cx& cx);
  void set_filter_text(std::string text, Cx& cx);
  void set_show_hidden(bool show, Cx& cx);
  // A reloaded configuration or a new theme; the caller then rebuilds rows.
  void set_config(config::ConfigRef config, config::ThemeRef theme);

  // ---- Listing ----
  // Starts one listing of `dir`; when one is in flight, another follows it,
  // since the one in flight may have read the directory before the change.
  void load_dir(const std::string& dir, Cx& cx);
  // Merges a listing that arrived for `dir`.
  void apply_listing(const std::string& dir, DirListing listing, Cx& cx);

  // ---- File operations and input modes ----
  // The input mode as it was, with Normal left in its place.
  TreeInputMode take_input_mode() { return std::exchange(input_mode_, TreeInputMode{}); }
  void set_input_mode(TreeInputMode mode) { input_mode_ = std::move(mode); }
  line_edit::LineEdit& filter_edit() { return filter_; }
  // Marks a known directory open, and watched like one opened by hand,
  // without listing it or rebuilding rows; nothing for a path the tree has
  // not seen.
  void mark_expanded(const std::string& path);
  bool knows(const std::string& path) const { return entries_.contains(path); }
  void forget_subtree(const std::string& path) { remove_subtree(entries_, path); }
  // `from` was renamed or moved to `to` on disk: what the tree knew below it
  // moves along (open folders stay open and watched), and it takes its
  // place among its new folder's rows until that folder is listed again.
  // An open folder whose listing was still on its way is listed again.
  void move_known(const std::string& from, const std::string& to, Cx& cx);

  // ---- Watching, re-rooting and reveal ----
  // The directories of one watcher batch: each listed one is listed again
  // (a large one no sooner than watch_debounce after its last listing), and
  // a git read is armed 800 ms on unless one is armed already.
  void on_changed_directories(const std::vector<std::string>& dirs, Cx& cx);
  void set_root_entry(const std::string& path, Cx& cx);
  // Re-roots at an existing directory other than the root; emits RootChanged.
  // A request to the shell still on its way no longer holds the root.
  void set_root(const std::string& path, Cx& cx);
  // The focused shell reported `cwd` as its directory: re-roots there,
  // unless the tree asked the shell for another directory (RootPicked,
  // CdHere) less than shell_request_wait ago and this report is not that
  // one. Such a report is a step the shell took before it got to the
  // request (an earlier "-", or a prompt printed just before it), and
  // following it would undo what the user picked since.
  void follow_shell(const std::string& cwd, Cx& cx);
  // Shows the path: re-roots when it lies outside, lists and opens the
  // directories down to it (waiting for their listings) and selects it.
  void reveal_path(const std::string& path, Cx& cx);
  // Shows what an operation just made (a new entry, a rename, a move) when
  // it lies below the root: opens the folders down to it, lists its folder
  // again and selects it once a listing has it. A folder it made stays as
  // it was (closed, or open with its open folders) and the filter stays.
  // A reveal stops waiting when its folder's last listing lacks the entry
  // (a .ignore file leaves it out), and when a folder on its way closes.
  void reveal_made(const std::string& path, Cx& cx);
  // Clears the colours (git_status off) or starts a read unless one runs.
  void refresh_git_status(Cx& cx);
  void apply_git_status(std::optional<GitStatusMap> result, Cx& cx);

  // Emits an event for the window to act on; a CdHere or RootPicked is
  // also remembered as the shell's pending request (follow_shell).
  void emit_event(FileTreeEvent event, Cx& cx);

  // ---- The drawer's view: render, rows, context menu, pointer ----
  // Draws the tree (tree_render.cpp).
  ui::AnyElement render(ui::Window& window, Cx& cx);
  // Opens (at a row or the root) or closes the context menu; redraws.
  void set_context_menu(std::optional<TreeMenu> menu, Cx& cx) {
    context_menu_ = menu;
    cx.notify();
  }

 private:
  void watch_dir(const std::string& dir);
  void relist_changed(const std::string& dir, Cx& cx);
  void unwatch_dir(const std::string& dir);
  void scroll_to(std::size_t index);
  // The walk of reveal_path and reveal_made from the root, which waits in
  // pending_reveal_ for the listings it needs.
  void open_down_to(const std::string& target, Cx& cx);
  std::optional<std::size_t> row_of(const std::string& path) const;

  std::string root_;
  EntryMap entries_;
  std::vector<TreeRow> rows_;
  config::ConfigRef config_;
  config::ThemeRef theme_;
  std::unordered_set<std::string> loading_;
  std::unordered_set<std::string> reload_after_;  // asked again while loading
  // Large directories (busy_listing_entries) the watcher had listed, with
  // when; and those waiting for their turn.
  std::unordered_map<std::string, ui::Instant> large_listed_at_;
  std::unordered_set<std::string> large_waiting_;
  std::optional<TreeWatcher> watcher_;
  TreeInputMode input_mode_;
  line_edit::LineEdit filter_;
  std::optional<std::string> pending_reveal_;
  // The entry selected when the root's "can't read" (or "…") row took the
  // selection, to select again once the root lists it.
  std::optional<std::string> held_selection_;
  bool reveal_opens_target_ = true;  // false: reveal_made's
  // The directory last asked of the shell and when; cleared once the shell
  // reports it, and by any other re-rooting.
  struct ShellRequest {
    std::string path;
    ui::Instant sent;
  };
  std::optional<ShellRequest> shell_request_;
  GitStatusRef git_statuses_ = std::make_shared<const GitStatusMap>();
  std::size_t selected_ = 0;
  std::optional<TreeMenu> context_menu_;
  bool show_hidden_ = false;
  bool root_missing_ = false;
  bool git_refresh_pending_ = false;
  bool git_poll_in_flight_ = false;
  std::uint64_t listings_started_ = 0;
  std::uint64_t git_reads_started_ = 0;
};

}  // namespace zelta::tree

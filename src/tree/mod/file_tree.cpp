// The tree's model: construction, rows and their filter, expanding and
// collapsing, the selection, and merging listings.

#include "tree/mod/file_tree.hpp"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "tree/mod/sort.hpp"
#include "tree/mod/walk_level.hpp"
#include "ui/channel.hpp"
#include "unicode/utf8.hpp"

namespace zelta::tree {
namespace {

namespace fs = std::filesystem;

ui::Async<> tree_watch_loop(ui::WeakEntity<FileTree> weak, ui::Receiver<std::vector<std::string>> batches,
                            ui::AsyncApp app) {
  while (auto dirs = co_await batches.recv()) {
    const bool alive = weak.update(app, [&](FileTree& tree, FileTree::Cx& cx) {
      tree.on_changed_directories(*dirs, cx);
    });
    if (!alive) co_return;
  }
}

ui::Async<> tree_git_poll_loop(ui::WeakEntity<FileTree> weak, ui::AsyncApp app) {
  while (true) {
    co_await app.timer(git_poll_interval);
    if (!weak.update(app, [](FileTree& tree, FileTree::Cx& cx) { tree.refresh_git_status(cx); })) co_return;
  }
}

// The row of `now` nearest to old_rows[gone] that both lists hold: the
// first one after it, else the last one before it.
std::optional<std::size_t> nearest_surviving_row(const std::vector<TreeRow>& old_rows, std::size_t gone,
                                                 const std::vector<TreeRow>& now) {
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(now.size());
  for (std::size_t i = 0; i < now.size(); ++i) index.try_emplace(now[i].path, i);
  for (std::size_t i = gone + 1; i < old_rows.size(); ++i)
    if (const auto it = index.find(old_rows[i].path); it != index.end()) return it->second;
  for (std::size_t i = gone; i-- > 0;)
    if (const auto it = index.find(old_rows[i].path); it != index.end()) return it->second;
  return std::nullopt;
}

}  // namespace

std::vector<std::string> changed_directories(const os::WatchBatch& batch) {
  std::vector<std::string> dirs;
  if (batch.is_error()) return dirs;
  std::unordered_set<std::string> seen;
  for (const os::FileEvent& event : batch.events) {
    for (const auto& path : event.paths) {
      // A folder whose permissions changed is listed again itself: it may
      // have become unreadable, or readable again.
      if (event.kind == os::FileEventKind::AttributesChanged && seen.insert(path.native()).second)
        dirs.push_back(path.native());
      std::string dir(parent_path(path.native()));
      if (dir.empty()) continue;
      if (seen.insert(dir).second) dirs.push_back(std::move(dir));
    }
  }
  return dirs;
}

std::string file_name_string(const std::string& path) { return unicode::to_valid_utf8(last_component(path)); }

void collect_rows(const std::string& dir, const EntryMap& entries, bool show_hidden, std::uint32_t depth,
                  std::vector<TreeRow>& out) {
  const auto it = entries.find(dir);
  if (it == entries.end()) return;
  const TreeEntry& entry = it->second;
  if (!entry.children) {
    out.push_back(TreeRow{TreeRowKind::Loading, dir, depth, false, false, 0});
    return;
  }
  // What it held before it became unreadable is no longer known to be there.
  if (entry.read_error != 0) {
    out.push_back(TreeRow{TreeRowKind::Unreadable, dir, depth, false, false, 0});
    return;
  }
  for (const std::string& child : *entry.children) {
    const auto c = entries.find(child);
    if (c == entries.end()) continue;
    if (c->second.hidden && !show_hidden) continue;
    out.push_back(TreeRow{TreeRowKind::Entry, child, depth, c->second.is_dir, c->second.expanded, 0});
    if (c->second.is_dir && c->second.expanded) collect_rows(child, entries, show_hidden, depth + 1, out);
  }
  if (entry.truncated != 0)
    out.push_back(TreeRow{TreeRowKind::More, join_path(dir, "…"), depth, false, false, entry.truncated});
}

void remove_subtree(EntryMap& entries, const std::string& path) {
  const auto it = entries.find(path);
  if (it == entries.end()) return;
  std::optional<std::vector<std::string>> children = std::move(it->second.children);
  entries.erase(it);
  if (children)
    for (const std::string& child : *children) remove_subtree(entries, child);
}

FileTree FileTree::create(config::ConfigRef config, config::ThemeRef theme, std::string start_dir, Cx& cx) {
  FileTree self;
  auto [tx, rx] = ui::channel<std::vector<std::string>>(cx.app());
  auto started = os::FileWatcher::start(os::FileWatcherOptions{watch_debounce, std::chrono::milliseconds(50)},
                                        [tx = std::move(tx)](os::WatchBatch batch) {
                                          std::vector<std::string> dirs = changed_directories(batch);
                                          if (!dirs.empty()) (void)tx.send(std::move(dirs));
                                        });
  if (started) {
    self.watcher_ = TreeWatcher{*std::move(started), {}};
    cx.spawn([rx = std::move(rx)](ui::WeakEntity<FileTree> weak, ui::AsyncApp app) mutable -> ui::Async<> {
        return tree_watch_loop(std::move(weak), std::move(rx), app);
      }).detach();
  }
  self.config_ = std::move(config);
  self.theme_ = std::move(theme);
  self.show_hidden_ = self.config_->tree.show_hidden;
  self.set_root_entry(start_dir, cx);
  // Listings do not wait for git to name its excludes file; when its answer
  // changes what they used, whatever was listed meanwhile is listed again.
  if (!global_excludes_now().settled) {
    cx.spawn([](ui::WeakEntity<FileTree> weak, ui::AsyncApp app) -> ui::Async<> {
        auto job = [] { return settle_global_excludes(); };  // named: see load_dir
        const bool differs = co_await app.background(std::move(job));
        if (!differs) co_return;
        weak.update(app, [](FileTree& tree, Cx& tcx) {
          if (!tree.config()->tree.respect_gitignore) return;
          // A folder whose first listing is still running read the rules
          // before the answer too: load_dir runs it again once it ends.
          std::unordered_set<std::string> listed(tree.loading_.begin(), tree.loading_.end());
          for (const auto& [path, entry] : tree.entries())
            if (entry.is_dir && entry.children) listed.insert(path);
          listed.insert(tree.root());
          for (const std::string& dir : listed) tree.load_dir(dir, tcx);
        });
      }).detach();
  }
  self.load_dir(self.root_, cx);
  self.refresh_git_status(cx);
  cx.spawn([](ui::WeakEntity<FileTree> weak, ui::AsyncApp app) -> ui::Async<> {
      return tree_git_poll_loop(std::move(weak), app);
    }).detach();
  return self;
}

void FileTree::set_config(config::ConfigRef config, config::ThemeRef theme) {
  config_ = std::move(config);
  theme_ = std::move(theme);
}

std::optional<std::size_t> FileTree::row_of(const std::string& path) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].path == path) return i;
  return std::nullopt;
}

void FileTree::scroll_to(std::size_t index) { scroll.scroll_to_item(index, true); }

void FileTree::rebuild_rows(Cx& cx) {
  std::optional<std::string> remembered;
  bool on_root_placeholder = false;
  if (selected_ < rows_.size()) {
    remembered = rows_[selected_].path;
    on_root_placeholder = rows_[selected_].kind != TreeRowKind::Entry && rows_[selected_].path == root_;
  }
  std::vector<TreeRow> old_rows = std::move(rows_);
  rows_.clear();
  collect_rows(root_, entries_, show_hidden_, 0, rows_);

  if (!filter_.text.empty()) {
    // One pass: a row is kept when its name holds the needle, and so is
    // every directory row above it (the stack holds this row's ancestors).
    const std::string needle = lower_utf8(filter_.text);
    std::vector<bool> keep(rows_.size(), false);
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      while (!stack.empty() && rows_[stack.back()].depth >= rows_[i].depth) stack.pop_back();
      const std::string haystack = lower_utf8(file_name_string(rows_[i].path));
      // The root's own "can't read" or "…" row says why there is nothing
      // to filter: without it the drawer was blank, without a word.
      const bool root_placeholder = rows_[i].kind != TreeRowKind::Entry && rows_[i].path == root_;
      if (root_placeholder || haystack.find(needle) != std::string::npos) {
        keep[i] = true;
        for (std::size_t a : stack) keep[a] = true;
      }
      if (rows_[i].is_dir) stack.push_back(i);
    }
    std::vector<TreeRow> kept;
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (keep[i]) kept.push_back(std::move(rows_[i]));
    rows_ = std::move(kept);
  }

  if (remembered) {
    std::optional<std::size_t> found;
    if (!rows_.empty()) {
      // Back from the root's "can't read" row (its permissions restored)
      // to the entry that was selected before it, when it is still there.
      if (on_root_placeholder && held_selection_) found = row_of(*held_selection_);
      if (!found) found = row_of(*remembered);
      // An entry that is gone (deleted or moved, here or from a shell)
      // leaves the selection at its place, as in any list: on the row that
      // took it, or the one above when it was last. Its folder, or the
      // first row, would be the next thing a second delete took.
      if (!found && old_rows[selected_].kind == TreeRowKind::Entry && !entries_.contains(*remembered))
        found = nearest_surviving_row(old_rows, selected_, rows_);
      // An entry still there but without a row (its folder closed, the
      // filter hides it) hands the selection to its nearest shown folder.
      for (std::string_view p = parent_path(*remembered); !p.empty() && !found; p = parent_path(p))
        found = row_of(std::string(p));
    }
    selected_ = found.value_or(0);
  }
  selected_ = rows_.empty() ? 0 : std::min(selected_, rows_.size() - 1);
  // The root's placeholder took the selection from an entry: that entry is
  // held until the root has rows again; anything else drops it.
  const bool now_on_placeholder =
      selected_ < rows_.size() && rows_[selected_].kind != TreeRowKind::Entry && rows_[selected_].path == root_;
  if (!now_on_placeholder)
    held_selection_.reset();
  else if (remembered && !on_root_placeholder)
    held_selection_ = *remembered;
  cx.notify();
}

void FileTree::set_filter_text(std::string text, Cx& cx) {
  filter_.text = std::move(text);
  filter_.cursor = 0;
  filter_.anchor.reset();
  rebuild_rows(cx);
}

void FileTree::set_show_hidden(bool show, Cx& cx) {
  show_hidden_ = show;
  rebuild_rows(cx);
}

void FileTree::expand_dir(const std::string& path, Cx& cx) {
  const auto it = entries_.find(path);
  if (it == entries_.end() || !it->second.is_dir) return;
  const bool was_open = std::exchange(it->second.expanded, true);
  // A closed folder is not watched, so what it held may have changed since
  // its last listing: that shows at once, and a new one follows.
  if (!it->second.children || !was_open) load_dir(path, cx);
  if (watcher_) watch_dir(path);
  rebuild_rows(cx);
}

void FileTree::mark_expanded(const std::string& path) {
  const auto it = entries_.find(path);
  if (it == entries_.end() || !it->second.is_dir) return;
  it->second.expanded = true;
  // A folder the tree opens itself (after a drop, a move, a new file, a
  // reveal) shows its rows like any open one, so it is kept current like
  // one: unwatched, what a shell changed in it never showed.
  if (watcher_) watch_dir(path);
}

void FileTree::move_known(const std::string& from, const std::string& to, Cx& cx) {
  if (from == to || !entries_.contains(from)) return;
  remove_subtree(entries_, to);  // an entry of that name the tree knew from before
  std::vector<std::string> rewatch;
  std::vector<std::string> relist;
  const auto rekey = [&](const auto& self, const std::string& old_path, const std::string& new_path) -> void {
    auto node = entries_.extract(old_path);
    if (node.empty()) return;
    if (node.mapped().children) {
      for (std::string& child : *node.mapped().children) {
        std::string moved = new_path + child.substr(old_path.size());
        self(self, child, moved);
        child = std::move(moved);
      }
    }
    // The watcher names events by the path it was given, which is gone.
    if (watcher_ && watcher_->watched.contains(old_path)) {
      unwatch_dir(old_path);
      rewatch.push_back(new_path);
    }
    // A listing on its way reads the old path, which is gone: it comes back
    // empty and the open folder would say "Loading" for good.
    const TreeEntry& entry = node.mapped();
    if (entry.is_dir && entry.expanded && (!entry.children || loading_.contains(old_path))) {
      reload_after_.erase(old_path);
      relist.push_back(new_path);
    }
    node.key() = new_path;
    entries_.insert(std::move(node));
  };
  rekey(rekey, from, to);
  for (const std::string& dir : rewatch) watch_dir(dir);
  for (const std::string& dir : relist) load_dir(dir, cx);
  TreeEntry& moved = entries_.at(to);
  moved.name = file_name_string(to);

  if (const auto it = entries_.find(std::string(parent_path(from))); it != entries_.end() && it->second.children)
    std::erase(*it->second.children, from);
  // In its new folder's rows at once, in order; the folder's next listing
  // has the last word.
  if (const auto it = entries_.find(std::string(parent_path(to))); it != entries_.end() && it->second.children) {
    std::vector<std::string>& children = *it->second.children;
    const auto after = std::find_if(children.begin(), children.end(), [&](const std::string& child) {
      const auto c = entries_.find(child);
      if (c == entries_.end()) return false;
      if (c->second.is_dir != moved.is_dir) return moved.is_dir;
      return compare_names(moved.name, c->second.name) < 0;
    });
    children.insert(after, to);
  }
}

void FileTree::collapse_dir(const std::string& path, Cx& cx) {
  // A reveal still waiting below would open it again with its next listing.
  if (pending_reveal_ && path_within(*pending_reveal_, path)) pending_reveal_.reset();
  if (const auto it = entries_.find(path); it != entries_.end()) it->second.expanded = false;
  if (watcher_ && path != root_ && watcher_->watched.contains(path)) unwatch_dir(path);
  rebuild_rows(cx);
}

void FileTree::select_row(std::size_t index, Cx& cx) {
  if (rows_.empty()) return;
  selected_ = std::min(index, rows_.size() - 1);
  scroll_to(selected_);
  cx.notify();
}

void FileTree::select_parent(Cx& cx) {
  if (selected_ >= rows_.size()) return;
  const std::string_view parent = parent_path(rows_[selected_].path);
  if (parent.empty()) return;
  const auto row = row_of(std::string(parent));
  if (!row) return;
  selected_ = *row;
  scroll_to(selected_);
  cx.notify();
}

void FileTree::open_selected(Cx& cx) {
  if (selected_ >= rows_.size() || rows_[selected_].kind != TreeRowKind::Entry) return;
  const TreeRow row = rows_[selected_];
  if (!row.is_dir) return cx.emit(FileTreeEvent{tree_event::Open{row.path}});
  if (row.expanded) return collapse_dir(row.path, cx);
  expand_dir(row.path, cx);
}

void FileTree::emit_event(FileTreeEvent event, Cx& cx) {
  if (const auto* picked = std::get_if<tree_event::RootPicked>(&event))
    shell_request_ = ShellRequest{picked->path, cx.app().now()};
  else if (const auto* cd = std::get_if<tree_event::CdHere>(&event))
    shell_request_ = ShellRequest{cd->path, cx.app().now()};
  cx.emit(std::move(event));
}

void FileTree::load_dir(const std::string& dir, Cx& cx) {
  if (!loading_.insert(dir).second) {
    reload_after_.insert(dir);
    return;
  }
  const bool respect = config_->tree.respect_gitignore;
  ++listings_started_;
  cx.spawn([dir, respect](ui::WeakEntity<FileTree> weak, ui::AsyncApp app) -> ui::Async<> {
      // A named job: g++ 12 destroys a temporary inside a co_await twice.
      auto job = [dir, respect] { return list_dir(dir, respect); };
      DirListing listing = co_await app.background(std::move(job));
      weak.update(app, [&](FileTree& tree, Cx& tcx) { tree.apply_listing(dir, std::move(listing), tcx); });
    }).detach();
}

void FileTree::apply_listing(const std::string& dir, DirListing listing, Cx& cx) {
  loading_.erase(dir);
  if (reload_after_.erase(dir) > 0) load_dir(dir, cx);
  if (dir == root_) root_missing_ = listing.missing;
  if (listing.error != 0) {
    if (const auto it = entries_.find(dir); it != entries_.end()) {
      it->second.read_error = listing.error;
      if (!it->second.children) it->second.children.emplace();
    }
    // A reveal waiting for this listing cannot go further.
    if (pending_reveal_ && path_within(*pending_reveal_, dir)) pending_reveal_.reset();
    return rebuild_rows(cx);
  }
  std::vector<std::string> children;
  children.reserve(listing.pairs.size());
  for (const auto& [path, entry] : listing.pairs) children.push_back(path);

  const auto own = entries_.find(dir);
  const bool dir_ignored = own != entries_.end() && own->second.ignored;
  if (own != entries_.end() && own->second.children) {
    const std::unordered_set<std::string> now(children.begin(), children.end());
    const std::vector<std::string> old = *own->second.children;
    for (const std::string& child : old)
      if (!now.contains(child)) remove_subtree(entries_, child);
  }
  for (auto& [path, fresh] : listing.pairs) {
    fresh.ignored = fresh.ignored || dir_ignored;
    auto [it, inserted] = entries_.try_emplace(path, fresh);
    if (inserted) continue;
    TreeEntry& known = it->second;
    known.name = std::move(fresh.name);
    known.is_dir = fresh.is_dir;
    known.hidden = fresh.hidden;
    known.ignored = fresh.ignored;
  }
  if (const auto it = entries_.find(dir); it != entries_.end()) {
    it->second.children = std::move(children);
    it->second.truncated = listing.truncated;
    it->second.read_error = 0;
  }
  // The step of a waiting reveal below this folder, when the listing lacks
  // it and no newer listing follows: the entry is left out (a .ignore file,
  // a name the walk skips) or went away before the folder was read. Waiting
  // on made every later listing of a folder on the way walk down again,
  // opening folders the user had closed since.
  std::string left_out;
  if (pending_reveal_ && *pending_reveal_ != dir && path_within(*pending_reveal_, dir) && listing.truncated == 0 &&
      !loading_.contains(dir)) {
    std::string_view rest = std::string_view(*pending_reveal_).substr(dir.size());
    while (rest.starts_with('/')) rest.remove_prefix(1);
    std::string step = join_path(dir, rest.substr(0, rest.find('/')));
    if (std::none_of(listing.pairs.begin(), listing.pairs.end(), [&](const auto& p) { return p.first == step; })) {
      pending_reveal_.reset();
      if (reveal_opens_target_) left_out = std::move(step);
    }
  }
  rebuild_rows(cx);
  // A reveal the user asked for says why it stopped; one that went away
  // meanwhile needs no word.
  if (!left_out.empty()) {
    const std::string_view name = last_component(left_out);
    std::error_code ec;
    if (never_listed(name)) {
      cx.emit(FileTreeEvent{tree_event::NotListed{left_out, tree_event::NotShown::NeverListed}});
    } else if (fs::exists(fs::symlink_status(left_out, ec))) {
      // Only the folder's own .ignore file leaves entries out of its
      // listing; without one the entry could not be read, or was made
      // after the folder was.
      const bool ignore_file = fs::is_regular_file(join_path(dir, ".ignore"), ec);
      cx.emit(FileTreeEvent{tree_event::NotListed{
          left_out, ignore_file ? tree_event::NotShown::IgnoreFile : tree_event::NotShown::Unlisted}});
    }
  }
  if (pending_reveal_) {
    const std::string target = std::move(*pending_reveal_);
    pending_reveal_.reset();
    if (!path_within(target, dir)) {
      pending_reveal_ = target;
    } else if (reveal_opens_target_) {
      reveal_path(target, cx);
    } else {
      open_down_to(target, cx);
    }
  }
}

}  // namespace zelta::tree

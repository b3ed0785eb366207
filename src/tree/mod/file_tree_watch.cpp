// The tree's watching, re-rooting, reveal and git colours.

#include <filesystem>
#include <system_error>
#include <utility>

#include "tree/mod/file_tree.hpp"

namespace zelta::tree {
namespace {

namespace fs = std::filesystem;

// Paths are compared component by component: no "." or "..", no doubled
// or trailing slashes.
std::string normal_path(const std::string& path) {
  std::string out = fs::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

void FileTree::watch_dir(const std::string& dir) {
  if (!watcher_->watched.insert(dir).second) return;
  // A failed registration is forgotten, so a later watch_dir tries again.
  if (!watcher_->debouncer->watch(dir)) watcher_->watched.erase(dir);
}

void FileTree::unwatch_dir(const std::string& dir) {
  watcher_->watched.erase(dir);
  (void)watcher_->debouncer->unwatch(dir);
}

void FileTree::relist_changed(const std::string& dir, Cx& cx) {
  const auto it = entries_.find(dir);
  const bool listed = it != entries_.end() && it->second.children;
  if (!listed && dir != root_) return;
  const bool large = listed && it->second.children->size() > busy_listing_entries;
  const ui::Instant now = cx.app().now();
  if (!large) {
    large_listed_at_.erase(dir);
    load_dir(dir, cx);
    return;
  }
  const auto [last, first] = large_listed_at_.try_emplace(dir, now);
  if (first || now - last->second >= watch_debounce) {
    last->second = now;
    load_dir(dir, cx);
    return;
  }
  if (!large_waiting_.insert(dir).second) return;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(watch_debounce - (now - last->second));
  cx.spawn([dir, wait](ui::WeakEntity<FileTree> weak, ui::AsyncApp app) -> ui::Async<> {
      co_await app.timer(wait);
      weak.update(app, [&](FileTree& tree, Cx& tcx) {
        tree.large_waiting_.erase(dir);
        tree.large_listed_at_.erase(dir);
        tree.relist_changed(dir, tcx);
      });
    }).detach();
}

void FileTree::on_changed_directories(const std::vector<std::string>& dirs, Cx& cx) {
  for (const std::string& dir : dirs) relist_changed(dir, cx);
  if (git_refresh_pending_) return;
  git_refresh_pending_ = true;
  cx.spawn([](ui::WeakEntity<FileTree> weak, ui::AsyncApp app) -> ui::Async<> {
      co_await app.timer(git_refresh_delay);
      weak.update(app, [](FileTree& tree, Cx& tcx) {
        tree.git_refresh_pending_ = false;
        tree.refresh_git_status(tcx);
      });
    }).detach();
}

void FileTree::set_root_entry(const std::string& path, Cx&) {
  const std::string dir = normal_path(path);
  auto [it, inserted] = entries_.try_emplace(dir);
  if (inserted) {
    const std::string name = file_name_string(dir);
    it->second.name = name.empty() ? dir : name;
    it->second.is_dir = true;
  }
  it->second.expanded = true;
  if (dir != root_) root_missing_ = false;
  root_ = dir;
  if (watcher_) watch_dir(root_);
}

void FileTree::set_root(const std::string& path, Cx& cx) {
  shell_request_.reset();
  if (path.empty()) return;
  const std::string dir = normal_path(path);
  std::error_code ec;
  if (dir == root_ || !fs::is_directory(dir, ec)) return;
  pending_reveal_.reset();  // a reveal that re-roots starts its walk afterwards
  std::unordered_set<std::string> was_watched;
  if (watcher_) {
    was_watched = std::exchange(watcher_->watched, {});
    for (const std::string& w : was_watched) (void)watcher_->debouncer->unwatch(w);
  }
  set_root_entry(dir, cx);
  large_listed_at_.clear();
  selected_ = 0;
  // Folders open below the new root show their last listing at once. One
  // that nothing watched meanwhile (the root was elsewhere) is listed again
  // too: files deleted while the tree was away would stay, new ones missing.
  std::vector<std::string> open;
  for (const auto& [p, entry] : entries_)
    if (entry.expanded && entry.children && p != root_ && path_within(p, root_)) open.push_back(p);
  for (const std::string& p : open) {
    if (watcher_) watch_dir(p);
    if (!was_watched.contains(p)) load_dir(p, cx);
  }
  load_dir(root_, cx);
  git_statuses_ = std::make_shared<const GitStatusMap>();
  refresh_git_status(cx);
  rebuild_rows(cx);
  held_selection_.reset();  // an entry of the old root's rows
  cx.emit(FileTreeEvent{tree_event::RootChanged{root_}});
}

void FileTree::follow_shell(const std::string& cwd, Cx& cx) {
  if (shell_request_) {
    const bool answered = normal_path(cwd) == normal_path(shell_request_->path);
    if (!answered && cx.app().now() - shell_request_->sent < shell_request_wait) return;
  }
  set_root(cwd, cx);
}

void FileTree::reveal_path(const std::string& path, Cx& cx) {
  if (path.empty()) return;
  const std::string target = normal_path(path);
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  if (ec || !fs::exists(status)) return;
  if (!path_within(target, root_)) {
    std::string dir = fs::is_directory(status) ? target : std::string(parent_path(target));
    set_root(dir.empty() ? target : dir, cx);
  }
  filter_.text.clear();
  filter_.cursor = 0;
  filter_.anchor.reset();
  // Every way out below rebuilds the rows, so none keeps the cleared filter.
  if (!path_within(target, root_)) return rebuild_rows(cx);
  reveal_opens_target_ = true;
  open_down_to(target, cx);
}

void FileTree::reveal_made(const std::string& path, Cx& cx) {
  const std::string target = normal_path(path);
  if (target == root_ || !path_within(target, root_)) return;
  // The deepest folder on the way that the tree knows is the one whose
  // listing brings the rest. Open, it is listed again at once: its watcher
  // would report the new name only a debounce later. Closed, it is listed
  // as the walk opens it.
  for (std::string_view dir = parent_path(target); path_within(dir, root_); dir = parent_path(dir)) {
    const auto it = entries_.find(std::string(dir));
    if (it == entries_.end()) continue;
    if (it->second.expanded && it->second.children) load_dir(it->first, cx);
    break;
  }
  reveal_opens_target_ = false;
  open_down_to(target, cx);
}

void FileTree::open_down_to(const std::string& target, Cx& cx) {
  if (!path_within(target, root_)) {  // re-rooted elsewhere while it waited
    pending_reveal_.reset();
    return;
  }
  // The row to select: the target, or the link the walk cannot go through.
  std::string shown = target;
  std::string current = root_;
  std::string_view rest = std::string_view(target).substr(root_.size());
  while (!rest.empty()) {
    while (rest.starts_with('/')) rest.remove_prefix(1);
    if (rest.empty()) break;
    const auto slash = rest.find('/');
    std::string folder = std::exchange(current, join_path(current, rest.substr(0, slash)));
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    const auto it = entries_.find(current);
    if (it == entries_.end()) {
      // Its folder's listing stopped at the cap before it: the reveal cannot
      // reach it, and waiting for another listing without a word looked as
      // if nothing happened.
      const auto parent = entries_.find(folder);
      if (parent != entries_.end() && parent->second.children && parent->second.truncated != 0) {
        pending_reveal_.reset();
        rebuild_rows(cx);
        return cx.emit(FileTreeEvent{tree_event::NotListed{current}});
      }
      // Not listed yet: wait for a listing of its folder. A folder listed
      // without it and not being listed again never brings it; a reveal
      // asks once more (the listing may be older than the entry), and a
      // fresh listing without it ends the reveal with a word of why.
      if (parent == entries_.end() || !parent->second.children || loading_.contains(folder)) {
        pending_reveal_ = target;
      } else if (reveal_opens_target_) {
        pending_reveal_ = target;
        load_dir(folder, cx);
      } else {
        pending_reveal_.reset();
      }
      return rebuild_rows(cx);
    }
    // A link to a directory is listed as a file and never opens (links are
    // not followed), so the reveal ends on the link's own row. What an
    // operation made is shown as it is: a folder moved closed stays closed.
    if (current == target && (!it->second.is_dir || !reveal_opens_target_)) break;
    if (!it->second.is_dir) {
      shown = current;
      break;
    }
    if (!it->second.children) {
      pending_reveal_ = target;
      return expand_dir(current, cx);
    }
    // A folder that was closed was not watched: its last listing shows at
    // once, and a new one follows with what changed since.
    const bool was_open = it->second.expanded;
    mark_expanded(current);
    if (!was_open) load_dir(current, cx);
  }
  pending_reveal_.reset();
  rebuild_rows(cx);
  if (const auto row = row_of(shown)) {
    selected_ = std::min(*row, rows_.size() - 1);
    scroll_to(selected_);
    cx.notify();
  } else if (reveal_opens_target_ && !show_hidden_) {
    // Hidden, or below a hidden folder: the reveal opened its way but the
    // rows leave it out, which looked as if nothing happened.
    std::string hidden;
    for (std::string_view p = shown; path_within(p, root_) && p != root_; p = parent_path(p)) {
      const auto it = entries_.find(std::string(p));
      if (it != entries_.end() && it->second.hidden) hidden = std::string(p);
    }
    if (!hidden.empty()) cx.emit(FileTreeEvent{tree_event::NotListed{hidden, tree_event::NotShown::Hidden}});
  }
}

void FileTree::refresh_git_status(Cx& cx) {
  if (!config_->tree.git_status) {
    if (!git_statuses_->empty()) {
      git_statuses_ = std::make_shared<const GitStatusMap>();
      cx.notify();
    }
    return;
  }
  if (git_poll_in_flight_) return;
  git_poll_in_flight_ = true;
  ++git_reads_started_;
  cx.spawn([root = root_](ui::WeakEntity<FileTree> weak, ui::AsyncApp app) -> ui::Async<> {
      auto job = [root] { return read_git_porcelain(root); };  // named: see load_dir
      std::optional<GitStatusMap> result = co_await app.background(std::move(job));
      weak.update(app, [&](FileTree& tree, Cx& tcx) { tree.apply_git_status(std::move(result), tcx); });
    }).detach();
}

void FileTree::apply_git_status(std::optional<GitStatusMap> result, Cx& cx) {
  git_poll_in_flight_ = false;
  if (!result) {
    if (git_statuses_->empty()) return;
    git_statuses_ = std::make_shared<const GitStatusMap>();
    return cx.notify();
  }
  if (*result == *git_statuses_) return;  // an unchanged repository costs no repaint
  git_statuses_ = std::make_shared<const GitStatusMap>(std::move(*result));
  cx.notify();
}

}  // namespace zelta::tree

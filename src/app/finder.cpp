// The file finder: the walk that builds its index, the ranking pass, and
// the root view's open, refresh and confirm. The walk runs on the
// background executor and owns only its inputs; everything that touches
// the root view runs on the UI thread.

#include "app/finder.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/zelta.hpp"
#include "os/environment.hpp"
#include "os/walk.hpp"
#include "terminal/mod/git.hpp"
#include "terminal/mod/input_ops.hpp"
#include "terminal/mod/process_watch.hpp"
#include "tree/mod/walk_level.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace zelta::app {

using namespace overlays;

namespace {

std::size_t slashes(std::string_view path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

// The character index of the last '/', none without one.
std::optional<std::size_t> last_slash_character(std::string_view path) {
  const std::size_t byte = path.rfind('/');
  if (byte == std::string_view::npos) return std::nullopt;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < byte; ++i) characters += (static_cast<unsigned char>(path[i]) & 0xC0) != 0x80;
  return characters;
}

// `path` relative to `root`, compared component by component; none when it
// does not lie strictly below it.
std::optional<std::string_view> below_root(std::string_view path, std::string_view root) {
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (root == "/") {
    if (!path.starts_with('/') || path.size() == 1) return std::nullopt;
    return path.substr(1);
  }
  if (path.size() <= root.size() + 1 || !path.starts_with(root) || path[root.size()] != '/') return std::nullopt;
  return path.substr(root.size() + 1);
}

}  // namespace

FinderWalk walk_file_index(const std::string& root, bool respect_gitignore, bool show_hidden,
                           std::optional<std::string> global_excludes, std::size_t limit) {
  os::WalkOptions options;
  options.skip_hidden = !show_hidden;
  // The index keeps the files nearest the root when it stops at its limit.
  options.shallow_first = true;
  options.git_rules = respect_gitignore;
  options.parents = respect_gitignore;
  if (respect_gitignore) options.global_excludes_file = std::move(global_excludes);
  FinderWalk out;
  os::walk(root, options, [&](const os::WalkEntry& e) {
    if (e.error != 0 || e.type != os::FileType::Regular || e.relative.empty()) return true;
    if (e.name == ".DS_Store" || !unicode::valid_utf8(e.relative)) return true;
    if (out.paths.size() == limit) {
      out.truncated = true;
      return false;
    }
    out.paths.emplace_back(e.relative);
    return true;
  });
  std::sort(out.paths.begin(), out.paths.end(), [](const std::string& a, const std::string& b) {
    const std::size_t da = slashes(a), db = slashes(b);
    return da != db ? da < db : a < b;
  });
  return out;
}

RecentRanks recent_file_ranks(const std::deque<std::string>& recent, std::string_view root) {
  RecentRanks ranks;
  std::size_t rank = 0;
  for (const std::string& path : recent) {
    if (const auto rest = below_root(path, root)) ranks[unicode::to_valid_utf8(*rest)] = rank;
    ++rank;
  }
  return ranks;
}

std::optional<FinderResult> score_finder_path(const std::vector<std::string>& paths, std::size_t i,
                                              palette::FuzzyMatcher& matcher, std::string_view query,
                                              const RecentRanks& ranks) {
  for (; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    auto match = matcher.score(path);
    if (!match) continue;
    FinderResult result{std::move(match->positions), i, match->score};
    if (!query.empty()) {
      const auto slash = last_slash_character(path);
      const bool in_name = !slash || std::all_of(result.positions.begin(), result.positions.end(),
                                                 [&](std::size_t p) { return p > *slash; });
      if (in_name) result.score += 8;
      result.score -= static_cast<std::int32_t>(slashes(path));
    }
    if (!ranks.empty())
      if (const auto it = ranks.find(path); it != ranks.end())
        result.score += 20 - static_cast<std::int32_t>(std::min<std::size_t>(it->second, 10));
    return result;
  }
  return std::nullopt;
}

std::vector<FinderResult> rank_finder_paths(const std::vector<std::string>& paths, std::string_view query,
                                            const RecentRanks& ranks) {
  query = unicode::trim_white_space(query);
  palette::FuzzyMatcher matcher(query);
  std::vector<FinderResult> results;
  for (std::size_t i = 0; auto result = score_finder_path(paths, i, matcher, query, ranks);) {
    i = result->index + 1;
    results.push_back(std::move(*result));
  }
  // Score and index together order every result, so keeping the best few
  // is the same as a stable sort by score followed by a cut.
  const auto better = [](const FinderResult& a, const FinderResult& b) {
    return a.score != b.score ? a.score > b.score : a.index < b.index;
  };
  const std::size_t keep = std::min(results.size(), finder_result_limit);
  std::partial_sort(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(keep), results.end(), better);
  results.resize(keep);
  return results;
}

// ---- The root view's side ----

namespace {

// The absolute path of index entry `i`; none past the end.
std::optional<std::string> finder_path(const FinderIndex& index, std::size_t i) {
  if (i >= index.paths->size()) return std::nullopt;
  std::string path = index.root;
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path += (*index.paths)[i];
}

}  // namespace

void Zelta::open_file_finder(ui::Window& window, Cx& cx) {
  FileFinder finder;
  finder.restore_focus = current_focus_target(window);
  overlay_ = std::move(finder);
  const std::string root = tree_.read(cx.app()).root();
  const ui::Instant now = cx.app().now();
  const bool fresh = finder_index_ && terminal::same_path(finder_index_->root, root) &&
                     (now < finder_index_->built_at || now - finder_index_->built_at < finder_index_fresh_for);
  if (!fresh && !finder_indexing_) {
    finder_indexing_ = true;
    const bool respect_gitignore = config_->tree.respect_gitignore, show_hidden = config_->tree.show_hidden;
    std::optional<std::optional<std::string>> asked;  // git's answer from this root, once known
    if (const auto it = finder_excludes_.find(root); it != finder_excludes_.end()) asked = it->second;
    cx.spawn([root, respect_gitignore, show_hidden, asked](ui::WeakEntity<Zelta> weak,
                                                            ui::AsyncApp app) -> ui::Async<> {
        // The first index never waits for git: a slow git held the finder
        // on "indexing…" until it answered. Until this root's own answer is
        // known it uses the drawer's.
        std::optional<std::string> used;
        if (respect_gitignore) used = asked ? *asked : tree::global_excludes_now().file;
        auto job = [root, respect_gitignore, show_hidden, used] {
          return walk_file_index(root, respect_gitignore, show_hidden, used);
        };
        FinderWalk walked = co_await app.background(std::move(job));
        auto publish = [&root](Zelta& view, FinderWalk& walk, Cx& view_cx) {
          view.replace_finder_index(
              FinderIndex{root, view_cx.app().now(),
                          std::make_shared<const std::vector<std::string>>(std::move(walk.paths)), walk.truncated},
              view_cx);
          view_cx.notify();
        };
        weak.update(app, [&](Zelta& view, Cx& view_cx) {
          view.finder_indexing_ = false;
          publish(view, walked, view_cx);
        });
        if (!respect_gitignore || asked) co_return;
        // A repository's own core.excludesFile outranks the user-wide one
        // the drawer uses, so git is asked from the root once, and the
        // index made again when it names another file.
        auto ask = [root] { return tree::ask_global_excludes_file(root); };
        std::optional<std::string> answer = co_await app.background(std::move(ask));
        bool again = false;
        weak.update(app, [&](Zelta& view, Cx&) {
          if (view.finder_excludes_.size() >= finder_excludes_kept) view.finder_excludes_.clear();
          view.finder_excludes_[root] = answer;
          again = answer != used && !view.finder_indexing_ && view.finder_index_ &&
                  terminal::same_path(view.finder_index_->root, root);
        });
        if (!again) co_return;
        auto rewalk = [root, show_hidden, answer] { return walk_file_index(root, true, show_hidden, answer); };
        walked = co_await app.background(std::move(rewalk));
        weak.update(app, [&](Zelta& view, Cx& view_cx) {
          // Another root's index, or a newer walk, came meanwhile.
          if (view.finder_indexing_ || !view.finder_index_ || !terminal::same_path(view.finder_index_->root, root))
            return;
          publish(view, walked, view_cx);
        });
      }).detach();
  }
  refresh_finder_results(cx);
  if (!overlay_focus_.is_focused(window)) window.focus(overlay_focus_);
  cx.notify();
}

void Zelta::refresh_finder_results(Cx& cx) {
  auto* finder = overlay_ ? std::get_if<FileFinder>(&*overlay_) : nullptr;
  if (!finder_index_) {
    if (finder) finder->results.clear();
    return;
  }
  if (finder == nullptr) return;
  const std::shared_ptr<const std::vector<std::string>> paths = finder_index_->paths;
  const RecentRanks ranks = recent_file_ranks(recent_files_, finder_index_->root);
  finder->results = rank_finder_paths(*paths, finder->query.text, ranks);
  finder->selected = 0;
  finder->scroll = 0;
  cx.notify();
}

void Zelta::replace_finder_index(FinderIndex index, Cx& cx) {
  auto* finder = overlay_ ? std::get_if<FileFinder>(&*overlay_) : nullptr;
  std::optional<std::string> kept;
  std::size_t scroll = 0;
  if (finder != nullptr && finder_index_) {
    scroll = finder->scroll;
    if (finder->selected < finder->results.size())
      kept = finder_path(*finder_index_, finder->results[finder->selected].index);
  }
  finder_index_ = std::move(index);
  refresh_finder_results(cx);
  if (finder == nullptr || finder->results.empty() || !kept) return;
  // A new index leaves the query as it was, so the file the user moved to
  // stays selected: Enter opens the file they chose, not whatever the new
  // ranking put first. One the index no longer lists (deleted, or another
  // folder's index served meanwhile) leaves the first row: the same row
  // would name an unrelated file.
  const auto listed = std::find_if(finder->results.begin(), finder->results.end(), [&](const FinderResult& r) {
    return finder_path(*finder_index_, r.index) == *kept;
  });
  if (listed == finder->results.end()) return;
  finder->selected = static_cast<std::size_t>(listed - finder->results.begin());
  finder->scroll = std::min(scroll, finder->selected);
  if (finder->selected >= finder->scroll + visible_rows) finder->scroll = finder->selected - (visible_rows - 1);
}

void Zelta::confirm_file_finder(int mode, ui::Window& window, Cx& cx) {
  const auto* finder = overlay_ ? std::get_if<FileFinder>(&*overlay_) : nullptr;
  if (finder == nullptr || !finder_index_ || finder->selected >= finder->results.size()) return;
  std::optional<std::string> found = finder_path(*finder_index_, finder->results[finder->selected].index);
  if (!found) return;
  std::string path = std::move(*found);
  dismiss_overlay(window, cx);
  if (mode == 0) {
    open_path(path, std::nullopt, window, cx);
  } else if (mode == 1) {
    active_pane().update(cx.app(), [&](terminal::TerminalPane& pane, ui::Context<terminal::TerminalPane>& pane_cx) {
      terminal::insert_path(pane, path, false, pane_cx);
    });
    window.focus(active_pane_focus(cx.app()));
  } else {
    drawer_open_ = true;
    // A file past its folder's listing cap is named in a notice the tree's
    // NotListed event brings, now or once the folder is listed.
    tree_.update(cx.app(), [&](tree::FileTree& tree, tree::FileTree::Cx& tcx) { tree.reveal_path(path, tcx); });
    focus_tree(window, cx);
  }
  cx.notify();
}

}  // namespace zelta::app

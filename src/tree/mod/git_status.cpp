#include "tree/mod/git_status.hpp"

#include <algorithm>
#include <vector>

#include "terminal/mod/git.hpp"

namespace zelta::tree {
namespace {

std::optional<GitStatus> classify(char x, char y) {
  if (x == '!' && y == '!') return std::nullopt;
  if (x == '?' && y == '?') return GitStatus::Untracked;
  if (x == 'U' || y == 'U' || (x == 'A' && y == 'A') || (x == 'D' && y == 'D')) return GitStatus::Conflicted;
  if (y == 'D') return GitStatus::Deleted;
  if (x == 'A') return GitStatus::Added;
  // An intent-to-add rename shows the rename in Y alone (" R new", and
  // " C copy" with status.renames=copies).
  if (x == 'R' || x == 'C' || y == 'R' || y == 'C') return GitStatus::Renamed;
  if (x == 'D') return GitStatus::Deleted;
  if (x == 'M' || x == 'T' || y == 'M' || y == 'T') return GitStatus::Modified;
  return std::nullopt;
}

bool names_a_source(char x, char y) { return x == 'R' || x == 'C' || y == 'R' || y == 'C'; }

std::string key_of(std::string_view path, const WorkTreePlace& place) {
  const std::string_view prefix = place.prefix;
  if (path.starts_with(prefix)) return join_path(place.root, path.substr(prefix.size()));
  return join_path(place.toplevel, path);
}

// One line of git's output without its line end; none when there is no
// line end, which git always writes.
std::optional<std::string> one_line(std::optional<std::string> out) {
  if (!out || !out->ends_with('\n')) return std::nullopt;
  out->pop_back();
  return out;
}

}  // namespace

const char* to_string(GitStatus status) {
  switch (status) {
    case GitStatus::Untracked: return "Untracked";
    case GitStatus::Added: return "Added";
    case GitStatus::Renamed: return "Renamed";
    case GitStatus::Modified: return "Modified";
    case GitStatus::Deleted: return "Deleted";
    case GitStatus::Conflicted: return "Conflicted";
  }
  return "?";
}

bool path_within(std::string_view path, std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  if (!path.starts_with(dir)) return false;
  if (path.size() == dir.size()) return true;
  return dir == "/" || path[dir.size()] == '/';
}

std::string_view parent_path(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path == "/") return {};
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::optional<GitStatusMap> parse_git_porcelain(std::string_view output, const WorkTreePlace& place) {
  const std::string& root = place.root;
  GitStatusMap map;
  map.reserve(std::min<std::size_t>(output.size() / 16, max_git_paths));
  bool skip_source = false;
  std::size_t pos = 0;
  while (pos < output.size()) {
    std::size_t end = output.find('\0', pos);
    if (end == std::string_view::npos) end = output.size();
    std::string_view record = output.substr(pos, end - pos);
    pos = end + 1;
    if (skip_source) {  // the path a rename or copy came from: never keyed
      skip_source = false;
      continue;
    }
    if (record.size() < 4) continue;
    const char x = record[0], y = record[1];
    if (names_a_source(x, y)) skip_source = true;
    const auto status = classify(x, y);
    if (!status) continue;
    std::string_view path = record.substr(3);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto [it, inserted] = map.insert_or_assign(key_of(path, place), *status);
    if (inserted && map.size() > max_git_paths) return std::nullopt;
  }
  // Ancestors below the root take the strongest state of their paths; they
  // do not count toward the limit.
  // Element pointers survive the insertions below (iterators may not).
  std::vector<const GitStatusMap::value_type*> reported;
  reported.reserve(map.size());
  for (const auto& entry : map) reported.push_back(&entry);
  for (const GitStatusMap::value_type* entry : reported) {
    const std::string& key = entry->first;
    const GitStatus status = entry->second;
    for (std::string_view parent = parent_path(key); !parent.empty(); parent = parent_path(parent)) {
      if (!path_within(parent, root) || parent.size() <= root.size()) break;
      auto [it, inserted] = map.try_emplace(std::string(parent), status);
      if (inserted) continue;
      // Already as strong: the ancestors above got at least this much from
      // whichever path raised it (or will, when it is a reported path).
      if (it->second >= status) break;
      it->second = status;
    }
  }
  return map;
}

std::optional<GitStatusMap> read_git_porcelain(const std::string& root) {
  // The tree reads the status after every change under its root and every
  // ten seconds: outside a repository each read started git for nothing.
  if (!terminal::may_find_git_repository(root) || !terminal::git_available()) return std::nullopt;
  // The root's place in the work tree, so that keys are spelled from the
  // root the tree knows (a root reached through a symbolic link keeps it).
  WorkTreePlace place{root, {}, {}};
  auto prefix = one_line(terminal::git_output_bytes(root, {"rev-parse", "--show-prefix"}, 1 << 16));
  if (!prefix) return std::nullopt;
  place.prefix = std::move(*prefix);
  if (!place.prefix.empty()) {
    auto toplevel = one_line(terminal::git_output_bytes(root, {"rev-parse", "--show-toplevel"}, 1 << 16));
    if (!toplevel || toplevel->empty()) return std::nullopt;
    place.toplevel = std::move(*toplevel);
  }
  auto out = terminal::git_output_bytes(
      root, {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--ignored=no"}, max_porcelain_bytes);
  if (!out) return std::nullopt;
  return parse_git_porcelain(*out, place);
}

}  // namespace zelta::tree

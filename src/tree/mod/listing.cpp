#include "tree/mod/listing.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "tree/mod/sort.hpp"
#include "tree/mod/walk_level.hpp"
#include "unicode/utf8.hpp"

namespace zelta::tree {

std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool entry_less(const ListedEntry& a, const ListedEntry& b) {
  if (a.second.is_dir != b.second.is_dir) return a.second.is_dir;
  return compare_names(a.second.name, b.second.name) < 0;
}

DirListing list_dir(const std::string& dir, bool respect_gitignore) {
  // With the git rules on, a first walk says what they keep; whatever the
  // second (plain) walk finds beyond that is ignored.
  std::unordered_set<std::string> kept;
  if (respect_gitignore) {
    for (LevelItem& item : walk_level(dir, LevelRules{true})) kept.insert(std::move(item.path));
  }
  DirListing listing;
  for (LevelItem& item : walk_level(dir, LevelRules{false})) {
    if (item.path == dir) continue;
    const std::string_view name = last_component(item.path);
    if (name.empty() || name == "/" || !unicode::valid_utf8(name) || name == ".DS_Store") continue;
    TreeEntry entry;
    entry.name = std::string(name);
    entry.is_dir = item.is_dir;
    entry.hidden = name.starts_with('.');
    entry.ignored = respect_gitignore && !kept.contains(item.path);
    listing.pairs.emplace_back(std::move(item.path), std::move(entry));
  }
  // Lower-cased names once per entry, not once per comparison.
  std::vector<std::u32string> lowered;
  lowered.reserve(listing.pairs.size());
  for (const auto& [path, entry] : listing.pairs) lowered.push_back(lower_code_points(entry.name));
  std::vector<std::size_t> order(listing.pairs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    const TreeEntry& a = listing.pairs[i].second;
    const TreeEntry& b = listing.pairs[j].second;
    if (a.is_dir != b.is_dir) return a.is_dir;
    return compare_names(lowered[i], a.name, lowered[j], b.name) < 0;
  });
  const std::size_t kept_count = std::min(order.size(), max_listing);
  std::vector<ListedEntry> sorted;
  sorted.reserve(kept_count);
  for (std::size_t k = 0; k < kept_count; ++k) sorted.push_back(std::move(listing.pairs[order[k]]));
  listing.truncated = order.size() - kept_count;
  listing.pairs = std::move(sorted);
  return listing;
}

}  // namespace zelta::tree

#pragma once
// One directory's listing for the tree: its entries sorted directories
// first, then by name (sort.hpp), marked hidden and ignored, cut at
// max_listing. list_dir blocks: call it on the background executor.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tree/mod/entry.hpp"

namespace zelta::tree {

// A directory adds at most this many rows; the rest is counted.
inline constexpr std::size_t max_listing = 5000;

using ListedEntry = std::pair<std::string, TreeEntry>;

struct DirListing {
  std::vector<ListedEntry> pairs;  // absolute path, new entry; sorted
  std::uint64_t truncated = 0;     // entries found past max_listing
  bool missing = false;            // the directory itself is gone (or no longer one)
  // The errno when the directory is there but could not be read (no
  // permission): `pairs` then says nothing about what it holds.
  int error = 0;
};

// Lists `dir` one level deep. Entries named by a .ignore file in `dir` are
// left out; with `respect_gitignore` the git ignore rules (and .ignore
// files above `dir`) mark entries ignored instead. Names that are not UTF-8
// and ".DS_Store" are never listed. An entry that cannot be read is
// skipped; a directory that is not there at all is `missing`, and one that
// cannot be read carries its `error`.
DirListing list_dir(const std::string& dir, bool respect_gitignore);

// Names no listing holds: not UTF-8 (no row could show them as they are),
// and ".DS_Store", another system's folder metadata.
bool never_listed(std::string_view name);

// Directories first, then compare_names of the two names.
bool entry_less(const ListedEntry& a, const ListedEntry& b);

// A path's last component as it is on disk, trailing slashes ignored;
// empty for "/" and an empty path.
std::string_view last_component(std::string_view path);

}  // namespace zelta::tree

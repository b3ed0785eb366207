#pragma once
// The file finder's index and ranking: the walk that lists every file below
// the tree root (run on the background executor, touching no view), the
// recency ranks of recently opened files, and the scoring pass over the
// index. The root view's operations that use them live in finder.cpp too.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/overlay.hpp"
#include "palette/fuzzy_matcher.hpp"

namespace zelta::app {

// The ranking keeps this many rows; the index is reused this long per root.
inline constexpr std::size_t finder_result_limit = 500;
inline constexpr std::chrono::seconds finder_index_fresh_for{30};
// Roots whose excludes file git named are remembered up to this many.
inline constexpr std::size_t finder_excludes_kept = 64;
// Revealing a file its folder's listing left out: {} its name, {} the cap.
inline constexpr std::string_view finder_past_cap_notice =
    "{} is not among the first {} entries of its folder that the tree lists";
// Revealing what the tree shows no row for: {} its name (and the keys that
// show hidden entries).
inline constexpr std::string_view reveal_ignore_file_notice = "{} is left out of the tree by a .ignore file";
inline constexpr std::string_view reveal_never_listed_notice = "{} is a name the tree never lists";
inline constexpr std::string_view reveal_unlisted_notice = "{} is not listed in the tree";
inline constexpr std::string_view reveal_hidden_notice = "{} is hidden: {} in the tree shows hidden entries";
inline constexpr std::string_view reveal_hidden_unbound_notice =
    "{} is hidden: \"Tree: Toggle Hidden Files\" shows hidden entries";

struct FinderWalk {
  std::vector<std::string> paths;  // in index order
  bool truncated = false;
};

// Every regular file below `root`, relative to it. Hidden names are left
// out unless `show_hidden`; git's ignore rules (and those of the directories
// above the root) apply when `respect_gitignore`, .ignore files always.
// Names that are not valid UTF-8 are left out: their text could not name
// the file again. Past `limit` files the walk stops and says so.
FinderWalk walk_file_index(const std::string& root, bool respect_gitignore, bool show_hidden,
                           std::optional<std::string> global_excludes,
                           std::size_t limit = overlays::finder_index_limit);

// Recently opened paths below `root` (newest first), relative to it, with
// their rank in the whole list (0 the newest).
using RecentRanks = std::unordered_map<std::string, std::size_t>;
RecentRanks recent_file_ranks(const std::deque<std::string>& recent, std::string_view root);

// From index position `i` on, the next path the matcher accepts, scored:
// the matcher's score; for a non-empty `query` +8 when the match lies in the
// file name (or the path has no '/') and −1 per '/'; + (20 − min(rank, 10))
// for a recently opened file. None past the end.
std::optional<overlays::FinderResult> score_finder_path(const std::vector<std::string>& paths, std::size_t i,
                                                        palette::FuzzyMatcher& matcher, std::string_view query,
                                                        const RecentRanks& ranks);

// The best `finder_result_limit` results for `query` (trimmed here), by
// score and then index order.
std::vector<overlays::FinderResult> rank_finder_paths(const std::vector<std::string>& paths, std::string_view query,
                                                      const RecentRanks& ranks);

}  // namespace zelta::app

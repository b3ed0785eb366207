#include "terminal/images/grid_image_index.hpp"

#include <algorithm>
#include <string_view>

#include "terminal/graphics/placeholders.hpp"

namespace zelta::terminal {
namespace {

// Calls `found` with the image id of every placeholder cell of the row, in
// order (an id once per cell).
template <class Found>
void each_image_id(const vt::Row& row, Found&& found) {
  // Only the written cells: those past used() are blanks. A row without
  // extras still counts, since a program may write bare placeholders that
  // carry the image id in their foreground colour alone.
  each_placeholder(row, std::min(row.used(), row.cols()),
                   [&found](int, const PlaceholderReading& reading) { found(reading.image_id); });
}

}  // namespace

void GridImageIndex::start_over(std::uint64_t generation, std::uint64_t first) {
  generation_ = generation;
  end_ = first;
  newest_.clear();
  pruned_at_ = first;
  unindexed_end_ = 0;
}

bool GridImageIndex::update(const vt::Term& term) {
  if (term.alt_screen()) return false;
  const vt::Grid& grid = term.grid();
  const std::uint64_t first = grid.dropped_lines();
  const std::uint64_t end = first + grid.history_size();
  // Lines only come and go at the history's two ends while the generation
  // stays; a shorter history than was read means it did not.
  if (generation_ != grid.history_generation() || end < end_) start_over(grid.history_generation(), first);
  first_ = first;

  auto note = [&](std::uint32_t id, std::uint64_t line) {
    if (const auto it = newest_.find(id); it != newest_.end()) {
      it->second = line;
      return;
    }
    // Ids whose lines all left the history go only when room is needed,
    // and once per update at most: only lines leaving make more of them.
    if (newest_.size() >= max_indexed_image_ids && pruned_at_ != first) {
      std::erase_if(newest_, [&](const auto& entry) { return entry.second < first; });
      pruned_at_ = first;
    }
    if (newest_.size() < max_indexed_image_ids) {
      newest_.emplace(id, line);
    } else {
      unindexed_end_ = line + 1;
    }
  };
  for (std::uint64_t line = std::max(end_, first); line < end; ++line) {
    ++rows_read_;
    each_image_id(term.row(-static_cast<int>(end - line)), [&](std::uint32_t id) { note(id, line); });
  }
  end_ = end;

  screen_.clear();
  for (int line = 0; line < term.lines(); ++line) {
    ++rows_read_;
    each_image_id(term.row(line), [&](std::uint32_t id) { screen_.insert(id); });
  }
  return true;
}

bool GridImageIndex::contains(std::uint32_t id) const {
  if (screen_.contains(id) || unindexed_end_ > first_) return true;
  const auto it = newest_.find(id);
  return it != newest_.end() && it->second >= first_;
}

std::unordered_set<std::uint32_t> grid_image_ids(const vt::Term& term) {
  std::unordered_set<std::uint32_t> ids;
  for (int line = -static_cast<int>(term.history_size()); line < term.lines(); ++line)
    each_image_id(term.row(line), [&](std::uint32_t id) { ids.insert(id); });
  return ids;
}

}  // namespace zelta::terminal

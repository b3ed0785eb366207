#pragma once
// Which pictures have placeholder cells in a terminal's primary grid, as the
// memory limit asks before it evicts what left the grid. Kept from one look
// to the next, so that a look reads the screen and only the history lines
// added since the last one: reading the whole scrollback for every picture
// stored over the limit cost pictures × scrollback.
// Threads: the UI thread's; update() runs under the terminal lock, and
// contains() reads only the index.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "vt/term.hpp"

namespace zelta::terminal {

// Distinct image ids the index follows in the history at most. A scrollback
// of pictures holds a few thousand; a program writing a different id into
// every placeholder cell would otherwise grow one entry per cell of the
// scrollback. Past it, an id first met in a history line is not kept, and
// until that line leaves the history every id counts as still in the grid:
// only the least recently drawn go then, never a picture still shown.
inline constexpr std::size_t max_indexed_image_ids = 1 << 17;

class GridImageIndex {
 public:
  // Under the terminal lock: reads the history lines added since the last
  // update (all of them after a resize, a reflow or for another terminal)
  // and the screen. False, reading nothing, on the alternate screen: the
  // pictures live in the primary grid.
  bool update(const vt::Term& term);
  // Whether the grid held a placeholder cell of `id` at the last update.
  bool contains(std::uint32_t id) const;
  // Grid rows read since creation: what shows that an update costs the
  // rows that changed, not the whole scrollback.
  std::uint64_t rows_read() const { return rows_read_; }

 private:
  void start_over(std::uint64_t generation, std::uint64_t first);

  std::optional<std::uint64_t> generation_;  // the history's, at the last update
  std::uint64_t first_ = 0;  // absolute line of the oldest history line at the last update
  std::uint64_t end_ = 0;    // absolute line after the newest history line read
  // The newest history line holding each id: an id is in the history while
  // that line is, since lines leave the history oldest first.
  std::unordered_map<std::uint32_t, std::uint64_t> newest_;
  std::uint64_t pruned_at_ = 0;  // first_ when newest_ was last rid of gone ids
  // After the newest line holding an id that did not fit in newest_.
  std::uint64_t unindexed_end_ = 0;
  std::unordered_set<std::uint32_t> screen_;
  std::uint64_t rows_read_ = 0;
};

// Every image id that has a placeholder cell in the scrollback or on the
// screen, reading every row; ids are read whole (with the top byte of their
// diacritics) along each row. The caller holds the terminal lock.
std::unordered_set<std::uint32_t> grid_image_ids(const vt::Term& term);

}  // namespace zelta::terminal

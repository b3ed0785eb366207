#pragma once
// The grid as one frame draws it: the visible cells, the cursor, the
// selection and the modes, copied out of a vt::Term while its lock is held.
// Everything the view computes from them (runs, hashes, shaping) works on
// this copy, so the PTY thread never waits for drawing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vt/cell.hpp"
#include "vt/fair_lock.hpp"
#include "vt/options.hpp"
#include "vt/point.hpp"
#include "vt/selection.hpp"

namespace vt {
class Term;
}

namespace zelta::terminal {

// Which picture an image placeholder cell shows and where inside it.
struct ImagePlaceholder {
  std::uint32_t image_id = 0;
  std::uint32_t placement_id = 0;
  std::uint16_t row = 0;
  std::uint16_t col = 0;
  friend bool operator==(const ImagePlaceholder&, const ImagePlaceholder&) = default;
};

// One screen row. The cells are copied whole (12 bytes each); the rare
// per-cell data is kept sparse, sorted by column.
struct SnapshotRow {
  std::vector<vt::Cell> cells;
  std::vector<std::pair<int, std::u32string>> zerowidth;
  std::vector<std::pair<int, ImagePlaceholder>> placeholders;

  std::u32string_view zerowidth_at(int col) const {
    return zerowidth.empty() ? std::u32string_view() : find_zerowidth(col);
  }
  const ImagePlaceholder* placeholder_at(int col) const {
    return placeholders.empty() ? nullptr : find_placeholder(col);
  }

 private:
  std::u32string_view find_zerowidth(int col) const;
  const ImagePlaceholder* find_placeholder(int col) const;
};

struct GridSnapshot {
  std::vector<SnapshotRow> rows;  // screen rows, top first
  std::size_t display_offset = 0;
  vt::Point cursor;  // grid line and column; the vi cursor in vi mode
  vt::CursorShape cursor_shape = vt::CursorShape::Block;
  bool cursor_blinking = false;
  std::optional<vt::SelectionRange> selection;
  bool show_cursor = true;
  bool vi_mode = false;
  // Reverse screen (DECSCNM): the pane is drawn in reverse video. The copied
  // cells already have their inverse attribute flipped; what lies outside
  // them is drawn in the foreground.
  bool reverse_screen = false;
};

// Copies `rows` screen rows at the terminal's display offset (fewer when the
// terminal has fewer lines; the rest stay empty). The caller holds the
// terminal's lock and does nothing else under it.
GridSnapshot take_snapshot(const vt::Term& term, std::size_t rows);
// The same, taking the UI thread's fair turn at the lock for the copy only.
GridSnapshot take_snapshot(vt::Locked<vt::Term>& term, std::size_t rows);

// Whether the cell starting at `col` of grid line `line` is drawn selected:
// inner lines of a simple selection whole, a block only between its columns.
bool cell_selected(const vt::SelectionRange& range, int line, int col);

}  // namespace zelta::terminal

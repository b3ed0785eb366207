/*
 * Copies one frame's worth of terminal state into plain vectors, then answers lookups on that
 * copy. The locked overload of take_snapshot runs the plain one under the lock, which fills the
 * rows first and then the modes, cursor and selection. Row extras are looked up by binary search.
 * cell_selected needs only a range and a grid position.
 */
#include "terminal/element/snapshot.hpp"

#include <algorithm>

#include "terminal/graphics/placeholders.hpp"
#include "vt/mode.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {
namespace {

template <class T>
const T* find_sparse(const std::vector<std::pair<int, T>>& entries, int col) {
  // Binary search, so entries must stay sorted by column: with columns 2 and 7, asking for 5 stops
  // at 7, which differs, and yields null.
  auto it = std::lower_bound(entries.begin(), entries.end(), col,
                             [](const auto& entry, int c) { return entry.first < c; });
  return it != entries.end() && it->first == col ? &it->second : nullptr;
}

// Reads the row's image placeholder cells from left to right, each with the
// reading of the cell before it (a cell without diacritics continues it).
void copy_placeholders(const vt::Row& row, SnapshotRow& out) {
  each_placeholder(row, static_cast<int>(row.cells().size()), [&out](int col, const PlaceholderReading& p) {
    out.placeholders.emplace_back(col, ImagePlaceholder{p.image_id, p.placement_id, p.row, p.col});
  });
}

}  // namespace

std::u32string_view SnapshotRow::find_zerowidth(int col) const {
  const std::u32string* chars = find_sparse(zerowidth, col);
  // The view points into the row's own string, so it is valid only while that row is unchanged.
  return chars ? std::u32string_view(*chars) : std::u32string_view();
}

const ImagePlaceholder* SnapshotRow::find_placeholder(int col) const {
  return find_sparse(placeholders, col);
}

GridSnapshot take_snapshot(const vt::Term& term, std::size_t rows) {
  GridSnapshot snap;
  snap.rows.resize(rows);
  snap.display_offset = term.display_offset();
  const int offset = static_cast<int>(snap.display_offset);
  snap.reverse_screen = term.mode(vt::Mode::ReverseVideo);
  // A negative line count becomes 0 before the cast, which would otherwise wrap to a huge number.
  const std::size_t visible = std::min(rows, static_cast<std::size_t>(std::max(term.lines(), 0)));
  for (std::size_t r = 0; r < visible; ++r) {
    const vt::Row& row = term.row(static_cast<int>(r) - offset);
    SnapshotRow& out = snap.rows[r];
    out.cells.assign(row.cells().begin(), row.cells().end());
    // Flipping rather than setting the flag turns cells that were already inverse back to normal.
    if (snap.reverse_screen)
      for (vt::Cell& cell : out.cells) cell.set_flags(cell.flags() ^ vt::Inverse);
    row.for_each_extra([&out](int col, const vt::CellExtra& extra) {
      if (!extra.zerowidth.empty()) out.zerowidth.emplace_back(col, extra.zerowidth);
    });
    copy_placeholders(row, out);
  }
  const bool vi = term.mode(vt::Mode::ViMode);
  snap.vi_mode = vi;
  snap.show_cursor = term.mode(vt::Mode::ShowCursor);
  snap.cursor = vi ? term.vi_cursor() : term.cursor();
  const vt::CursorStyle style = term.cursor_style();
  snap.cursor_shape = style.shape;
  snap.cursor_blinking = style.blinking;
  snap.selection = term.selection_range();
  return snap;
}

GridSnapshot take_snapshot(vt::Locked<vt::Term>& term, std::size_t rows) {
  return term.with_lock([rows](vt::Term& t) { return take_snapshot(static_cast<const vt::Term&>(t), rows); });
}

bool cell_selected(const vt::SelectionRange& range, int line, int col) {
  if (line < range.start.line || line > range.end.line) return false;
  if (col < range.start.col && (line == range.start.line || range.block)) return false;
  if (col > range.end.col && (line == range.end.line || range.block)) return false;
  return true;
}

}  // namespace zelta::terminal

#pragma once
// One grid row: its cells, its wrap flag and a sparse side table for the rare
// per-cell data (combining characters, underline colour, hyperlink), which
// therefore moves with the row when rows are rotated or reflowed.

#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vt/cell.hpp"

namespace vt {

struct Hyperlink {
  std::string id;   // the program's id parameter, may be empty
  std::string uri;
  friend bool operator==(const Hyperlink&, const Hyperlink&) = default;
};

struct CellExtra {
  std::u32string zerowidth;  // combining characters after the cell's own
  std::optional<Color> underline_color;
  std::shared_ptr<const Hyperlink> hyperlink;

  bool empty() const { return zerowidth.empty() && !underline_color && !hyperlink; }
};

class CompactLine;

class Row {
 public:
  using Extras = std::vector<std::pair<int, CellExtra>>;  // sorted by column

  Row() = default;
  explicit Row(int cols) : cells_(static_cast<std::size_t>(cols)) {}
  Row(const Row& other);
  Row& operator=(const Row& other);
  Row(Row&&) noexcept = default;
  Row& operator=(Row&&) noexcept = default;
  // Member by member: scrolling a region swaps rows for every line it moves.
  friend void swap(Row& a, Row& b) noexcept {
    a.cells_.swap(b.cells_);
    a.extras_.swap(b.extras_);
    std::swap(a.used_, b.used_);
    std::swap(a.wrapped_, b.wrapped_);
  }

  int cols() const { return static_cast<int>(cells_.size()); }
  Cell& operator[](int col) { return cells_[static_cast<std::size_t>(col)]; }
  const Cell& operator[](int col) const { return cells_[static_cast<std::size_t>(col)]; }
  std::span<Cell> cells() { return cells_; }
  std::span<const Cell> cells() const { return cells_; }

  // Set when the text of this row continues on the next one (autowrap).
  bool wrapped() const { return wrapped_; }
  void set_wrapped(bool w) { wrapped_ = w; }

  // Cells at and after used() are default blanks without extras, so clearing a
  // recycled row only touches what was written before.
  int used() const { return used_; }
  void mark_used(int end) {
    // A select and a store, not a branch: writes land before and after the
    // used length at random when programs move the cursor about.
    used_ = end > used_ ? end : used_;
  }

  // Fills [from, to) with `blank` and drops the extras there.
  void erase(int from, int to, Cell blank);
  // The same from `from` to the end in the default blank, for a row without
  // extras: only the used part is written.
  void clear_to_end(int from) {
    if (from < used_) {
      clear_cells(from, used_);
      used_ = from;
    }
  }
  // Clears the whole row to `blank` and forgets the wrap flag.
  void reset(Cell blank);
  void resize(int cols);

  const CellExtra* extra(int col) const;
  // Appends cell `col` as text is read off the grid (copy, search): nothing
  // for the spacer of a wide character or the blank left where one wrapped
  // to the next row, a space for a NUL, and the cell's
  // combining characters after it.
  void append_text(std::string& out, int col) const;
  // The entry for `col`, created when absent (and the cell's has-extra bit set).
  CellExtra& extra_for(int col);
  void drop_extras(int from, int to);
  // Moves the extras of columns >= from by `delta` columns, as insert/delete
  // characters move the cells; those pushed past either edge are dropped. The
  // caller drops the extras of deleted cells first, so the order stays sorted.
  void shift_extras(int from, int delta);
  bool has_extras() const { return extras_ && !extras_->empty(); }
  std::size_t extra_count() const { return extras_ ? extras_->size() : 0; }
  template <class F>
  void for_each_extra(F&& fn) const {
    if (extras_)
      for (const auto& [col, extra] : *extras_) fn(col, extra);
  }

 private:
  friend class CompactLine;  // stores and restores rows whole
  // To default blanks, as raw memory.
  void clear_cells(int from, int to) {
    std::memset(static_cast<void*>(cells_.data() + from), 0, static_cast<std::size_t>(to - from) * sizeof(Cell));
  }

  std::vector<Cell> cells_;
  std::unique_ptr<Extras> extras_;
  int used_ = 0;
  bool wrapped_ = false;
};

}  // namespace vt

/*
 * Keeps a row's cells, sparse extras and used length in step as the row is copied, erased, resized
 * and edited. An extra lives in two places, a sorted table entry and a has-extra bit in its cell,
 * so extra_for sets both and drop_extras clears both. Erasing to a default blank writes only below
 * the used length, which holds only while writes raise it through mark_used.
 */
#include "vt/row.hpp"

#include <algorithm>

#include "unicode/utf8.hpp"
#include "vt/detail/cell_writes.hpp"

namespace vt {

Row::Row(const Row& other)
    : cells_(other.cells_),
      extras_(other.extras_ ? std::make_unique<Extras>(*other.extras_) : nullptr),
      used_(other.used_),
      wrapped_(other.wrapped_) {}

Row& Row::operator=(const Row& other) {
  if (this != &other) {
    // Copying first means a failed allocation leaves this row as it was.
    Row copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void Row::erase(int from, int to, Cell blank) {
  from = std::max(from, 0);
  to = std::min(to, cols());
  if (from >= to) return;
  if (extras_) drop_extras(from, to);
  if (blank.is_default_blank()) {
    // Cells past used_ are already default blanks.
    const int end = std::min(to, used_);
    if (from < end) clear_cells(from, end);
    // With used_ at 10, erasing [4, 20) clears cells 4 to 9 and lowers used_ to 4; erasing [4, 8)
    // keeps 10, as cells 8 and 9 may hold text.
    if (to >= used_ && from < used_) used_ = from;
    return;
  }
  detail::fill_cells(cells_.data() + from, static_cast<std::size_t>(to - from), blank);
  mark_used(to);
}

void Row::reset(Cell blank) {
  if (blank.is_default_blank()) {
    clear_cells(0, used_);
    used_ = 0;
  } else {
    detail::fill_cells(cells_.data(), cells_.size(), blank);
    used_ = cols();
  }
  extras_.reset();
  wrapped_ = false;
}

void Row::resize(int cols) {
  cells_.resize(static_cast<std::size_t>(cols));
  used_ = std::min(used_, cols);
  // cells_ already has its new size, so entries past it go without a cell being touched.
  if (extras_) drop_extras(cols, 1 << 30);
}

const CellExtra* Row::extra(int col) const {
  if (!extras_) return nullptr;
  for (const auto& [c, e] : *extras_)
    if (c == col) return &e;
  return nullptr;
}

void Row::append_text(std::string& out, int col) const {
  const Cell& c = (*this)[col];
  if (c.is_wide_filler()) return;
  unicode::append_utf8(out, c.ch() == 0 ? U' ' : c.ch());
  if (c.has_extra())
    if (const CellExtra* e = extra(col))
      for (char32_t z : e->zerowidth) unicode::append_utf8(out, z);
}

CellExtra& Row::extra_for(int col) {
  if (!extras_) extras_ = std::make_unique<Extras>();
  auto it = std::lower_bound(extras_->begin(), extras_->end(), col,
                             [](const auto& entry, int c) { return entry.first < c; });
  // With entries at 2 and 7, column 5 goes in before 7. Inserting may move the others, so
  // references returned earlier must not be kept.
  if (it == extras_->end() || it->first != col) it = extras_->insert(it, {col, CellExtra{}});
  cells_[static_cast<std::size_t>(col)].set_has_extra(true);
  // A cell with an extra is no default blank, wherever the text ends: a
  // combining mark may land on a blank the cursor only moved over.
  mark_used(col + 1);
  return it->second;
}

void Row::drop_extras(int from, int to) {
  if (!extras_) return;
  std::erase_if(*extras_, [&](const auto& entry) {
    if (entry.first < from || entry.first >= to) return false;
    if (entry.first < cols()) cells_[static_cast<std::size_t>(entry.first)].set_has_extra(false);
    return true;
  });
}

void Row::shift_extras(int from, int delta) {
  if (!extras_) return;
  for (auto& entry : *extras_)
    if (entry.first >= from) entry.first += delta;
  // In 80 columns, a delta of 3 takes an entry from 78 to 81, and it is dropped.
  std::erase_if(*extras_,
                [&](const auto& entry) { return entry.first < 0 || entry.first >= cols(); });
}

}  // namespace vt

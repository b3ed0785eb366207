#pragma once
// A line of the scrollback in compact form: the characters of its used cells
// as bytes, in runs of cells that share their attributes, instead of a row of
// 12-byte cells as wide as the grid. A line of one style costs its text plus
// a few bytes. Grid stores lines this way when they leave the screen and
// turns them back into rows, through a small cache, when they are read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vt/row.hpp"

namespace vt {

class CompactLine {
 public:
  // Stores the row, taking its side table (the caller resets the row next).
  // `scratch` is a buffer the caller keeps between calls.
  void store(Row& row, std::vector<std::uint8_t>& scratch);
  // Writes the line into `row` as `cols` cells: the stored cells, then
  // default blanks. The row's side table becomes a copy of the line's.
  void load(Row& row, int cols) const;
  // As Row::resize: cells from `cols` on are cut off with their extras.
  void cut(int cols, std::vector<std::uint8_t>& scratch);

  // Asks the CPU for the line's buffer ahead of store() reusing it: the
  // oldest line was last touched a whole scrollback ago and is cold.
  void prefetch_for_store() const {
    const char* p = data_.data();
    for (std::size_t off = 0; off < data_.size(); off += 64) __builtin_prefetch(p + off, 1, 3);
  }

  int used() const { return used_; }
  bool wrapped() const { return wrapped_; }
  // Heap memory the line holds, its text and runs and side table.
  std::size_t heap_bytes() const;

 private:
  std::string data_;  // runs: a 16-byte header (cell count, attributes), then the cells' characters
  std::unique_ptr<Row::Extras> extras_;
  int used_ = 0;
  bool wrapped_ = false;
};

}  // namespace vt

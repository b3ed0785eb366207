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

// The bytes of the history's lines, in large blocks filled in the order the
// lines come: storing a line takes no allocation of its own, and the newest
// lines are written one after another, not into the scattered buffers of the
// lines they replace. Lines leave from either end (the oldest past the
// limit, the newest when a taller screen pulls them back), so a block is
// given back when the last line in it goes; one empty block is kept for the
// next lines, so a full scrollback turning over allocates nothing.
class LineBytes {
 public:
  // Room for `size` (> 0) bytes of a new line after all the others.
  std::uint8_t* push_back(std::size_t size);
  // Where the next line's bytes go when the newest block has `most` bytes
  // free from there, else null: a line of at most that size may be written
  // there before its push_back, which then returns the same place.
  std::uint8_t* free_room(std::size_t most);
  // The oldest line in the blocks leaves.
  void pop_front();
  // The newest line in the blocks, whose bytes start at `at`, leaves.
  void pop_back(const std::uint8_t* at);
  void clear();
  // Heap memory of the blocks, the kept empty one included.
  std::size_t heap_bytes() const;

 private:
  struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::size_t used = 0;
    std::size_t lines = 0;
  };
  void retire(Block& block);

  std::vector<Block> blocks_;  // oldest lines first
  Block spare_;                // empty, for the next block
};

// How a line's cells are coded when it is stored: portable code (SSE2 on
// x86-64) runs everywhere, AVX2 where the CPU has it, and AVX-512 (with
// BMI2) for lines of many runs where the CPU has that. The widest the CPU
// has is chosen at the first line stored; tests switch to each in turn.
enum class LineCoder : std::uint8_t { Portable, Avx2, Avx512 };
bool line_coder_supported(LineCoder coder);
// Lines stored from now on, by any terminal, use `coder`, which must be
// supported; returns the one used before.
LineCoder use_line_coder(LineCoder coder);

class CompactLine {
 public:
  // Stores the row, taking its side table (the caller resets the row next),
  // with its bytes after all others in `bytes`. `scratch` is a buffer the
  // caller keeps between calls.
  void store(Row& row, std::vector<std::uint8_t>& scratch, LineBytes& bytes);
  // Writes the line into `row` as `cols` cells: the stored cells, then
  // default blanks. The row's side table becomes a copy of the line's.
  void load(Row& row, int cols) const;
  // Appends the text of the line's used cells, as Row::append_text reads
  // each, straight from the stored form: searching the scrollback reads
  // every line, and turning each back into cells would cost more than the
  // search itself.
  void append_text(std::string& out) const;
  // Stores the line again after all others in `bytes`, cut as Row::resize
  // cuts: cells from `cols` on are cut off with their extras.
  void cut(int cols, std::vector<std::uint8_t>& scratch, LineBytes& bytes);
  // Whether the line has bytes in its LineBytes (an empty line has none).
  bool has_bytes() const { return size_ != 0; }
  const std::uint8_t* bytes() const { return data_; }

  int used() const { return used_; }
  bool wrapped() const { return wrapped_; }
  // Heap memory the line holds of its own: its side table (its bytes are
  // counted with their LineBytes).
  std::size_t heap_bytes() const;

 private:
  // The headers of all runs (cell count, attributes; up to 16 bytes each),
  // then the codes of all cells from text_at_ on.
  const std::uint8_t* data_ = nullptr;
  std::unique_ptr<Row::Extras> extras_;
  std::uint32_t size_ = 0;
  std::uint32_t text_at_ = 0;
  int used_ = 0;
  bool wrapped_ = false;
};

}  // namespace vt

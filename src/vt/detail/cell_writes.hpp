#pragma once
// Writing cells into a row: blanks, and runs of printable ASCII, shared by
// the printing code and the parser's ground loop, which writes text runs
// without leaving it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vt/detail/term_state.hpp"
#include "vt/row.hpp"

namespace vt::detail {

// A cell's words with the character bits zero (a stored ' '): the first two
// as one 64-bit value, and the third. Worked out in registers: a cell
// changed in memory and read back as eight bytes would span two stores, and
// such a load waits for them to reach the cache instead of taking them from
// the store buffer (about as long as writing a short run).
struct CellWords {
  std::uint64_t w01;
  std::uint32_t w2;
};
inline CellWords char_free_words(const Cell& c) {
  std::uint32_t w[3];
  std::memcpy(w, &c, sizeof w);
  return {(w[0] & ~std::uint32_t{0x1FFFFF}) | std::uint64_t{w[1]} << 32, w[2]};
}

// Fills n cells with `value` from registers: four cells (48 bytes) a step
// as three 16-byte stores, the rest an eight-byte and a four-byte store
// each. Output in a background colour scrolls a blank row of that colour in
// with every line. std::fill copies the cell through memory, and its
// eight-byte load of a cell just built by two four-byte stores waits for
// them to reach the cache rather than taking them from the store buffer.
inline void fill_cells(Cell* out, std::size_t n, Cell value) {
  std::uint32_t w[3];
  std::memcpy(w, &value, sizeof w);
  auto* at = reinterpret_cast<unsigned char*>(out);
  std::size_t i = 0;
#if defined(__SSE2__)
  const auto a = static_cast<int>(w[0]), b = static_cast<int>(w[1]), c = static_cast<int>(w[2]);
  const __m128i s0 = _mm_setr_epi32(a, b, c, a), s1 = _mm_setr_epi32(b, c, a, b), s2 = _mm_setr_epi32(c, a, b, c);
  for (; i + 4 <= n; i += 4, at += 4 * sizeof(Cell)) {
    auto* v = reinterpret_cast<__m128i*>(at);
    _mm_storeu_si128(v, s0);
    _mm_storeu_si128(v + 1, s1);
    _mm_storeu_si128(v + 2, s2);
  }
#endif
  const std::uint64_t w01 = w[0] | std::uint64_t{w[1]} << 32;
  for (; i < n; ++i, at += sizeof(Cell)) {
    std::memcpy(at, &w01, 8);
    std::memcpy(at + 8, &w[2], 4);
  }
}

// Inserts n blank cells at x (n from 1 to the cells from x to the row's end):
// the cells from x on move right, those pushed past the end are lost, and
// the used length grows by what was inserted. Cells from the used length on
// are default blanks, and so are the ones they would land on, so only the
// used part moves. Side-table entries and wide characters cut by the shift
// are the caller's. Four to eight blanks are two steps of four cells (three
// 16-byte stores each), at cells 0 and n - 4; fewer are written as cells
// min(k, n - 1), eight stores whatever the count: a fill's loops would
// branch on a count that changes from one insert to the next.
[[gnu::always_inline]] inline void insert_blank_cells(Row& row, int x, int n, Cell blank) {
  const int cols = row.cols();
  Cell* const cells = row.cells().data();
  const int used = row.used();
  const int end = std::max(x, std::min(used, cols - n));
  if (end > x) std::memmove(static_cast<void*>(cells + x + n), cells + x, static_cast<std::size_t>(end - x) * sizeof(Cell));
  std::uint32_t w[3];
  std::memcpy(w, &blank, sizeof w);
  auto* const base = reinterpret_cast<unsigned char*>(cells + x);
#if defined(__SSE2__)
  if (n >= 4 && n <= 8) {
    const auto a = static_cast<int>(w[0]), b = static_cast<int>(w[1]), c = static_cast<int>(w[2]);
    const __m128i s0 = _mm_setr_epi32(a, b, c, a), s1 = _mm_setr_epi32(b, c, a, b), s2 = _mm_setr_epi32(c, a, b, c);
    for (unsigned char* at : {base, base + static_cast<std::size_t>(n - 4) * sizeof(Cell)}) {
      auto* v = reinterpret_cast<__m128i*>(at);
      _mm_storeu_si128(v, s0);
      _mm_storeu_si128(v + 1, s1);
      _mm_storeu_si128(v + 2, s2);
    }
  } else
#endif
  if (n <= 8) {
    const std::uint64_t w01 = w[0] | std::uint64_t{w[1]} << 32;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      unsigned char* const at = base + static_cast<std::size_t>(std::min(k, n - 1)) * sizeof(Cell);
      std::memcpy(at, &w01, 8);
      std::memcpy(at + 8, &w[2], 4);
    }
  } else {
    fill_cells(cells + x, static_cast<std::size_t>(n), blank);
  }
  row.mark_used(std::min(cols, std::max(used, x) + n));
}

// The rare part of clear_split_wide (below), kept out of line.
void break_split_wide(Row& row, int x, int width);

// Breaks any wide character that cells [x, x + width) would cut in half.
// Inline for the usual case: cells that are not halves of wide characters.
[[gnu::always_inline]] inline void clear_split_wide(Row& row, int x, int width) {
  constexpr std::uint16_t halves = WideChar | WideCharSpacer;
  if (((row[x].flags() | row[x + width - 1].flags()) & halves) != 0) [[unlikely]]
    break_split_wide(row, x, width);
}

// Length of the run of printable ASCII (0x20..0x7E) at the start of
// `bytes`, at most `limit`, sixteen bytes at a time where SSE2 is there: a
// short run is then one compare and no loop, whatever the room left.
inline std::size_t printable_prefix(std::span<const std::uint8_t> bytes, std::size_t limit) {
  std::size_t n = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(0x1F);
  const __m128i high = _mm_set1_epi8(0x7F);
  while (n + 16 <= bytes.size()) {
    // Signed compares: bytes of 0x80 and above are negative and fail the first.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + n));
    const __m128i ok = _mm_and_si128(_mm_cmpgt_epi8(v, low), _mm_cmplt_epi8(v, high));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ok));
    if (mask != 0xFFFF) return std::min(n + static_cast<std::size_t>(__builtin_ctz(~mask)), limit);
    n += 16;
    if (n >= limit) return limit;
  }
#endif
  while (n < limit && n < bytes.size() && bytes[n] >= 0x20 && bytes[n] < 0x7F) ++n;
  return n;
}

// One cell of printable ASCII character `b`: `w01` is the template's first
// two words with the character bits zero (a stored ' '), `w2` its third.
[[gnu::always_inline]] inline void store_ascii_cell(unsigned char* at, std::uint64_t w01, std::uint32_t w2,
                                                    std::uint8_t b) {
  const std::uint64_t first = w01 | (b ^ 0x20u);  // characters are stored XOR ' '
  std::memcpy(at, &first, 8);
  std::memcpy(at + 8, &w2, 4);
}

// Writes one cell per byte of `bytes` (one at least), all with `tmpl`'s
// rendition. Cells depend on their own byte only, so writing one twice does
// no harm. Where SSE2 is there, four cells are three 16-byte stores built
// from the four characters and the template's words; a run of four or more
// is written four cells at a time, the last four overlapping the ones
// before when the length is not a multiple of four. A run of up to twelve,
// the text between cursor moves, is the same three steps whatever its
// length (cells 0, min(4, n - 4) and n - 4 on), with no branch on the
// length to mispredict; a longer one adds the steps between. Shorter runs
// are three writes to cells min(k, n - 1).
[[gnu::always_inline]] inline void store_ascii_cells(Cell* out, Cell tmpl, std::span<const std::uint8_t> bytes) {
  static_assert(sizeof(Cell) == 12);
  const auto [w01, w2] = char_free_words(tmpl);
  auto* const base = reinterpret_cast<unsigned char*>(out);
  const std::size_t n = bytes.size();
  const std::uint8_t* const p = bytes.data();
#if defined(__SSE2__)
  if (n >= 4) {
    // A cell's first word is the template's with the character bits zero,
    // XOR the character XOR ' ': one XOR with the two folded together.
    const __m128i key = _mm_set1_epi32(static_cast<int>((w01 & 0xFFFFFFFFu) ^ 0x20u));
    const auto w1 = static_cast<int>(w01 >> 32);
    const auto w2i = static_cast<int>(w2);
    // Lanes taken from the characters (all ones) and the fixed words of each store.
    const __m128i m0 = _mm_setr_epi32(-1, 0, 0, -1), c0 = _mm_setr_epi32(0, w1, w2i, 0);
    const __m128i m1 = _mm_setr_epi32(0, 0, -1, 0), c1 = _mm_setr_epi32(w1, w2i, 0, w1);
    const __m128i m2 = _mm_setr_epi32(0, -1, 0, 0), c2 = _mm_setr_epi32(w2i, 0, w1, w2i);
    const __m128i zero = _mm_setzero_si128();
    auto four_cells = [&](std::size_t at) {
      std::uint32_t four;
      std::memcpy(&four, p + at, 4);
      __m128i x = _mm_cvtsi32_si128(static_cast<int>(four));
      x = _mm_unpacklo_epi16(_mm_unpacklo_epi8(x, zero), zero);
      x = _mm_xor_si128(x, key);  // first words of cells 0..3
      auto* dst = reinterpret_cast<__m128i*>(base + at * sizeof(Cell));
      _mm_storeu_si128(dst, _mm_or_si128(_mm_and_si128(_mm_shuffle_epi32(x, 0x40), m0), c0));
      _mm_storeu_si128(dst + 1, _mm_or_si128(_mm_and_si128(_mm_shuffle_epi32(x, 0x20), m1), c1));
      _mm_storeu_si128(dst + 2, _mm_or_si128(_mm_and_si128(_mm_shuffle_epi32(x, 0x0C), m2), c2));
    };
    four_cells(0);
    four_cells(std::min<std::size_t>(4, n - 4));
    four_cells(n - 4);
    if (n > 12)
      for (std::size_t i = 8; i + 4 < n; i += 4) four_cells(i);
    return;
  }
  const std::size_t last = n - 1;
#pragma GCC unroll 3
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t j = std::min(k, last);
    store_ascii_cell(base + j * sizeof(Cell), w01, w2, p[j]);
  }
#else
  for (std::size_t i = 0; i < n; ++i) store_ascii_cell(base + i * sizeof(Cell), w01, w2, p[i]);
#endif
}

// Whether text may be written straight into the cursor's row as cells of
// the template: no pending wrap, ASCII charsets, insert mode off, and a
// template without side-table data. Otherwise the byte-wise path prints.
inline bool writes_plain_text(const TermState& st) {
  const Cursor& cur = st.cursor;
  return !cur.pending_wrap && st.charsets.ascii() && !st.has(Insert) && !cur.tmpl.needs_extra();
}

// Writes `run` (printable ASCII, one byte at least, within the row) into
// `row` from column x in the template's rendition, as print() would: wide
// characters it cuts in half are broken and side-table entries under it
// dropped. Counts its work and its last character; returns the column after
// it. The caller moves the cursor.
[[gnu::always_inline]] inline int write_ascii_run(TermState& st, Row& row, int x, std::span<const std::uint8_t> run) {
  const int end = x + static_cast<int>(run.size());
  // Checked even past the row's used length, where the cells are blanks,
  // halves of nothing: a branch on the used length mispredicts when output
  // moves the cursor about.
  clear_split_wide(row, x, static_cast<int>(run.size()));
  st.work += 2 * run.size();
  if (row.has_extras()) [[unlikely]] {
    st.work += row.extra_count();
    row.drop_extras(x, end);
  }
  store_ascii_cells(row.cells().data() + x, st.cursor.tmpl.cell, run);
  row.mark_used(end);
  st.last_char = run.back();
  return end;
}

}  // namespace vt::detail

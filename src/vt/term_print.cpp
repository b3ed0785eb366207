// Writing printed characters into the grid: charsets, wide characters,
// combining characters, autowrap and insert mode, plus the ASCII fast path.

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "unicode/width.hpp"
#include "vt/detail/cell_writes.hpp"
#include "vt/detail/ops.hpp"

namespace vt::detail {
namespace {

// A combining character beyond this many on one cell is dropped, so a hostile
// stream cannot grow one cell without bound.
constexpr std::size_t max_zerowidth_per_cell = 16;

// DEC Special Graphics for 0x5F..0x7E (VT100 line drawing).
constexpr char32_t dec_special[] = {
    U'\u00a0', U'\u25c6', U'\u2592', U'\u2409', U'\u240c', U'\u240d', U'\u240a', U'\u00b0',
    U'\u00b1', U'\u2424', U'\u240b', U'\u2518', U'\u2510', U'\u250c', U'\u2514', U'\u253c',
    U'\u23ba', U'\u23bb', U'\u2500', U'\u23bc', U'\u23bd', U'\u251c', U'\u2524', U'\u2534',
    U'\u252c', U'\u2502', U'\u2264', U'\u2265', U'\u03c0', U'\u2260', U'\u00a3', U'\u00b7',
};

// The width of the characters below U+20000 by blocks of sixteen, found
// once from the width table's ranges: 1 or 2 when the whole block has that
// width, else 0 (zero-width characters inside, or widths mixed). Text is
// then measured with one look-up and one predicted branch a character,
// whatever its script.
constexpr char32_t block_limit = 0x20000;
constexpr std::size_t block_count = block_limit >> 4;

struct WidthBlocks {
  std::array<std::uint8_t, block_count + 1> width;  // the last entry for everything above
};

const WidthBlocks& width_blocks() {
  static const WidthBlocks blocks = [] {
    constexpr std::uint8_t unset = 0xFF;
    WidthBlocks b;
    b.width.fill(unset);
    // The ranges cover every code point, so every block gets a width.
    for (const unicode::WidthRange& range : unicode::width_ranges()) {
      if (range.first >= block_limit) break;
      const char32_t last = std::min<char32_t>(range.last, block_limit - 1);
      for (std::size_t k = range.first >> 4; k <= (last >> 4); ++k) {
        std::uint8_t& w = b.width[k];
        w = w == unset || w == range.width ? range.width : 0;
      }
    }
    for (std::uint8_t& w : b.width) w = w == unset || w > 2 ? 0 : w;
    b.width[block_count] = 0;
    // The C1 controls: the UTF-8 fast path looks for them only where a
    // block sends it to the width table, which keeps a check off its way.
    b.width[0x80 >> 4] = b.width[0x90 >> 4] = 0;
    return b;
  }();
  return blocks;
}

// unicode::char_width, from the blocks where they know it.
[[gnu::always_inline]] inline int cell_width(char32_t c, const WidthBlocks& blocks) {
  const int w = blocks.width[std::min<std::size_t>(c >> 4, block_count)];
  if (w == 0) [[unlikely]]
    return unicode::char_width(c);
  return w;
}

int cell_width(char32_t c) { return cell_width(c, width_blocks()); }

char32_t map_charset(Charsets& cs, char32_t c) {
  Charset set = cs.g[cs.gl];
  if (cs.single_shift) {
    set = cs.g[*cs.single_shift];
    cs.single_shift.reset();
  }
  switch (set) {
    case Charset::Ascii:
      return c;
    case Charset::DecSpecialGraphics:
      return c >= 0x5F && c <= 0x7E ? dec_special[c - 0x5F] : c;
    case Charset::Uk:
      return c == U'#' ? U'\u00a3' : c;
  }
  return c;
}

void attach_zerowidth(TermState& st, char32_t c) {
  Cursor& cur = st.cursor;
  int x = cur.pending_wrap ? cur.col : cur.col - 1;
  if (x < 0) return;  // nothing to attach to at the start of a line
  Row& row = st.grid().screen_row(cur.line);
  if (row[x].has(WideCharSpacer) && x > 0) --x;
  st.work += row.extra_count();  // the side table is searched and may grow
  CellExtra& extra = row.extra_for(x);
  if (extra.zerowidth.size() < max_zerowidth_per_cell) extra.zerowidth.push_back(c);
}

void wrap_line(TermState& st) {
  st.grid().screen_row(st.cursor.line).set_wrapped(true);
  index(st);
  st.cursor.col = 0;
}

void insert_blanks(TermState& st, Row& row, int at, int n) {
  const int cols = st.cols();
  n = std::min(n, cols - at);
  auto cells = row.cells();
  row.drop_extras(cols - n, cols);
  std::copy_backward(cells.begin() + at, cells.end() - n, cells.end());
  row.shift_extras(at, n);
  fill_cells(cells.data() + at, static_cast<std::size_t>(n), blank_cell(st));
  for (int x = at; x < at + n; ++x) cells[static_cast<std::size_t>(x)].set_has_extra(false);
  row.mark_used(cols);
  // As for CSI @: only pairs cut at the insertion point or pushed over the
  // edge can break.
  fix_wide_pairs(row, {at - 1, at + n, cols - 1});
  st.work += static_cast<std::uint64_t>(cols - at);
}

// The cursor's row when a fast run may write plain cells into it: no
// pending wrap, ASCII charsets, no insert mode, and neither the template nor
// the row uses the side table. Null when print() must take the character.
Row* fast_run_row(TermState& st) {
  if (!writes_plain_text(st)) return nullptr;
  Row& row = st.grid().screen_row(st.cursor.line);
  return row.has_extras() ? nullptr : &row;
}

// The cell after a wide character: a blank in the character's style.
Cell spacer_for(const Cell& tmpl) {
  Cell spacer = tmpl;
  spacer.set_ch(U' ');
  spacer.add_flags(WideCharSpacer);
  return spacer;
}

// Fast path for characters of width 1 or 2 written left to right into the
// cursor's row, as print() writes them. Stops where print() has more to do:
// a pending wrap, a charset other than ASCII (or a single shift), insert
// mode, a template or a row that uses the side table, a zero-width
// character, or one that does not fit before the margin. Returns the
// characters written; 0 means "let print() have the next one".
std::size_t print_char_run(TermState& st, std::span<const char32_t> chars) {
  Cursor& cur = st.cursor;
  Row* const fast_row = fast_run_row(st);
  if (fast_row == nullptr) return 0;
  Row& row = *fast_row;
  const int cols = st.cols();
  const Cell narrow = cur.tmpl.cell;
  const Cell spacer = spacer_for(narrow);
  const WidthBlocks& widths = width_blocks();
  int x = cur.col;
  std::size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    const int width = cell_width(c, widths);
    if (width == 0 || x + width > cols) break;
    clear_split_wide(row, x, width);
    // The wide flag added by arithmetic: a choice between the two cells
    // would be a branch, and widths alternate at random in mixed text.
    Cell cell = narrow;
    cell.add_flags(static_cast<std::uint16_t>((width - 1) * WideChar));
    cell.set_ch(c);
    row[x] = cell;
    if (width == 2) row[x + 1] = spacer;
    x += width;
    ++i;
    if (x >= cols) break;
  }
  if (i == 0) return 0;
  st.work += i + static_cast<std::uint64_t>(x - cur.col);
  row.mark_used(x);
  st.last_char = chars[i - 1];
  if (x >= cols) {
    cur.col = cols - 1;
    cur.pending_wrap = st.has(LineWrap);
  } else {
    cur.col = x;
  }
  return i;
}

// Per lead byte of a character that the UTF-8 fast path takes, what checking
// and decoding it need, so that both are a few operations on the four bytes
// read at it, whatever its length:
//  - `flip` and `tail`: the four bytes xor-ed with `flip` must have zero in
//    the bits of `tail`. For the usual character those are the top two bits
//    of its continuation bytes, 10 each, and for E0, ED and F0 also the
//    second byte's next bits, which rule out overlong forms and surrogates
//    and keep to the characters below U+20000, where the width blocks end.
//    A lead that is not taken (controls, DEL, continuation bytes, C0, C1,
//    F1..FF) has all of its own bits in `tail` and their complement in
//    `flip`, so no byte passes: those characters are checked the exact way.
//  - its own bits, in place above the three continuation bytes' 18, its
//    length (0 for a byte that does not start a character the path takes),
//    and how far the 24 bits put together from four bytes are shifted for a
//    shorter character.
struct alignas(16) Utf8Lead {
  std::uint32_t flip;
  std::uint32_t tail;
  std::uint32_t lead_bits;
  std::uint8_t length;
  std::uint8_t shift;
};

constexpr std::array<Utf8Lead, 256> make_utf8_leads() {
  std::array<Utf8Lead, 256> t{};
  for (std::size_t b = 0; b < 256; ++b) t[b] = {~static_cast<std::uint32_t>(b) & 0xFF, 0xFF, 0, 0, 0};
  auto lead_bits_of = [](std::size_t b, std::uint32_t mask) { return (static_cast<std::uint32_t>(b) & mask) << 18; };
  // `second` and `bits`: which bits of the second byte are checked beyond
  // its top two, and the value they must have.
  auto set = [&](std::size_t b, int length, std::uint32_t second = 0, std::uint32_t bits = 0) {
    const std::uint32_t tails = (0xFFFFFFFFu >> (8 * (4 - length))) & 0xC0C0C000u;
    t[b] = {(tails & 0x80808080u) | bits << 8,
            tails | second << 8,
            lead_bits_of(b, 0xFFu >> (length + (length > 1))),
            static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(6 * (4 - length))};
  };
  for (std::size_t b = 0x20; b < 0x7F; ++b) set(b, 1);
  for (std::size_t b = 0xC2; b <= 0xDF; ++b) set(b, 2);
  for (std::size_t b = 0xE1; b <= 0xEF; ++b) set(b, 3);
  set(0xE0, 3, 0x20, 0x20);  // A0..BF: from U+0800 on
  set(0xED, 3, 0x20, 0x00);  // 80..9F: below the surrogates
  set(0xF0, 4, 0x30, 0x10);  // 90..9F: U+10000..U+1FFFF
  // The other leads of four bytes are taken only by the exact check.
  for (std::size_t b = 0xF1; b <= 0xF4; ++b) t[b] = {t[0xF0].flip, 0xFF, lead_bits_of(b, 0x07), 4, 0};
  return t;
}
constexpr auto utf8_leads = make_utf8_leads();

// The leads' lengths on their own, a byte each: where the next character
// starts is the one chain from character to character, and a byte loaded
// by the lead byte's value reaches it sooner than a field of a 16-byte entry.
constexpr std::array<std::uint8_t, 256> make_utf8_lengths() {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t b = 0; b < 256; ++b) t[b] = utf8_leads[b].length;
  return t;
}
constexpr auto utf8_lengths = make_utf8_lengths();

// The character whose lead is `lead` and the first of the four bytes `w`:
// the lead's bits and the three continuation bytes', shifted down by the
// continuation bytes it does not have.
[[gnu::always_inline]] inline std::uint32_t utf8_char(std::uint32_t w, const Utf8Lead& lead) {
  const std::uint32_t rest = ((w >> 8 & 0x3F) << 12) | ((w >> 16 & 0x3F) << 6) | (w >> 24 & 0x3F);
  return (lead.lead_bits | rest) >> lead.shift;
}

// The exact check, for a character the quick one stopped at: a lead that is
// taken, the continuation bytes it asks for, then no overlong form, no
// surrogate, nothing past U+10FFFF.
bool valid_utf8(std::uint32_t w, const Utf8Lead& lead, std::uint32_t c) {
  constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (lead.length == 0) return false;
  const std::uint32_t tails = (0xFFFFFFFFu >> (8 * (4 - lead.length))) & 0xC0C0C000u;
  return (w & tails) == (tails & 0x80808080u) && c >= least[lead.length] && c <= 0x10FFFF && c - 0xD800 >= 0x800;
}

}  // namespace

[[gnu::noinline]] void break_split_wide(Row& row, int x, int width) {
  const int cols = row.cols();
  if (row[x].has(WideCharSpacer) && x > 0) {
    row[x - 1] = row[x - 1].blank_with_bg();
    row.drop_extras(x - 1, x);
  }
  const int last = x + width - 1;
  if (last < cols && row[last].has(WideChar) && last + 1 < cols) {
    row[last + 1] = row[last + 1].blank_with_bg();
  }
}

namespace {

// Where the UTF-8 fast path's text and cells have got to, and the
// characters written.
struct Utf8Progress {
  const std::uint8_t* p;
  unsigned char* at;
  std::uint64_t chars;
};

// The first two words of a character's cell and of a wide character's
// spacer: the template's (`narrow01`, with the character bits zero) with
// the character or-ed in and the wide flag added by arithmetic (a choice
// between the two cells would be a branch, and widths alternate at random
// in mixed text), and the template's with the spacer flag.
static_assert(WideChar == 1 << 6 && WideCharSpacer == 1 << 7, "the wide flags are bits 30 and 31 of word 1");
[[gnu::always_inline]] inline std::uint64_t char_words01(std::uint64_t narrow01, std::uint32_t c, std::size_t width) {
  return narrow01 | (c ^ U' ') | std::uint64_t{width & 2} << 61;
}
constexpr std::uint64_t spacer_words01(std::uint64_t narrow01) { return narrow01 | std::uint64_t{1} << 63; }

// Writes the cells of a character of width 1 or 2 at `at`, from the
// template's words (`narrow01`, `narrow2`). The spacer goes first, to the
// character's own cell when it is narrow, where the character then lands
// over it.
[[gnu::always_inline]] inline void put_utf8_cells(unsigned char* at, std::uint32_t c, std::size_t width,
                                                  std::uint64_t narrow01, std::uint32_t narrow2) {
  const std::uint64_t spacer01 = spacer_words01(narrow01);
  const std::uint64_t first = char_words01(narrow01, c, width);
  unsigned char* const next = at + (width - 1) * sizeof(Cell);
  std::memcpy(next, &spacer01, 8);
  std::memcpy(next + 8, &narrow2, 4);
  std::memcpy(at, &first, 8);
  std::memcpy(at + 8, &narrow2, 4);
}

#if defined(__SSE2__)
// The UTF-8 fast path's inner loop, for the usual character: it passes the
// quick check, has a width in the blocks, and it and the cell after it fit
// before `margin` (at least two cells after `at`); the cells it goes to are
// past the row's used length, default blanks, so no wide character is cut.
// Stops before any other. A function of its own that calls nothing, so that
// its values stay in registers.
//
// Each character is written as two cells, 24 bytes in two stores, whatever
// its width: the character, then its spacer, which for a narrow character
// the next one lands over. The last such spacer is made a blank again.
[[gnu::noinline]] Utf8Progress put_usual_utf8(const std::uint8_t* p, const std::uint8_t* stop, unsigned char* at,
                                              const unsigned char* margin, std::uint64_t narrow01,
                                              std::uint32_t narrow2, const std::uint8_t* width_of_block) {
  // Bytes 8..15 of the two cells (the character's third word, the spacer's
  // first) and 16..23 (the spacer's second and third words).
  const std::uint64_t spacer01 = spacer_words01(narrow01);
  // A wide character's first two words before its character: a choice of
  // the two, which the compiler makes without a branch.
  const std::uint64_t wide01 = char_words01(narrow01, U' ', 2);
  const __m128i middle = _mm_cvtsi64_si128(static_cast<long long>(narrow2 | spacer01 << 32));
  const std::uint64_t end = (spacer01 >> 32) | std::uint64_t{narrow2} << 32;
  const unsigned char* const last = margin - 2 * sizeof(Cell);
  unsigned char* const from = at;
  std::uint64_t chars = 0;
  while (p < stop) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    const Utf8Lead& lead = utf8_leads[w & 0xFF];
    const std::uint32_t c = utf8_char(w, lead);
    const std::size_t width = width_of_block[c >> 4 & (block_count - 1)];
    if (((w ^ lead.flip) & lead.tail) != 0 || width == 0 || at > last) break;
    const std::uint64_t first = (width == 2 ? wide01 : narrow01) | (c ^ U' ');
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                     _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(first)), middle));
    std::memcpy(at + 16, &end, 8);
    at += width * sizeof(Cell);
    p += utf8_lengths[w & 0xFF];
    ++chars;
  }
  if (at != from && at < margin) std::memset(at, 0, sizeof(Cell));
  return {p, at, chars};
}
#endif

}  // namespace

std::size_t print_utf8_cells(TermState& st, std::span<const std::uint8_t> bytes) {
  Cursor& cur = st.cursor;
  Row* const fast_row = fast_run_row(st);
  if (fast_row == nullptr) return 0;
  Row& row = *fast_row;
  const int cols = st.cols();
  // The cells as words built in registers: the template's first two words
  // with the character bits zero (a stored ' '), to which a character's bits
  // and its wide flag are or-ed, and its third word. Cell's own setters
  // would rebuild both flag bytes for each character.
  const auto [narrow01, narrow2] = char_free_words(cur.tmpl.cell);
  const std::uint8_t* const width_of_block = width_blocks().width.data();
  // The cells as bytes: where the next character goes, the margin, and the
  // row's used length (cells from there on are blanks, halves of nothing).
  auto* const cells = reinterpret_cast<unsigned char*>(row.cells().data());
  unsigned char* at = cells + static_cast<std::size_t>(cur.col) * sizeof(Cell);
  unsigned char* const margin = cells + static_cast<std::size_t>(cols) * sizeof(Cell);
  unsigned char* const used = cells + static_cast<std::size_t>(row.used()) * sizeof(Cell);
  const std::uint8_t* p = bytes.data();
  // Four bytes are read for every character, whatever its length.
  const std::uint8_t* const stop = p + (bytes.size() < 4 ? 0 : bytes.size() - 3);
  std::uint64_t chars = 0;
  while (p < stop) {
#if defined(__SSE2__)
    if (at >= used && margin - at >= static_cast<std::ptrdiff_t>(2 * sizeof(Cell))) {
      const Utf8Progress done = put_usual_utf8(p, stop, at, margin, narrow01, narrow2, width_of_block);
      p = done.p;
      at = done.at;
      chars += done.chars;
      if (p >= stop) break;
    }
#endif
    // Any other character, checked the exact way: it stops the run or is
    // written all the same.
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    const Utf8Lead& lead = utf8_leads[w & 0xFF];
    const std::uint32_t c = utf8_char(w, lead);
    if (!valid_utf8(w, lead, c)) break;
    int width = width_of_block[std::min<std::uint32_t>(c >> 4, block_count)];
    if (width == 0) {
      if (c - 0x80 < 0x20) break;  // a C1 control, which is not printed
      width = unicode::char_width(static_cast<char32_t>(c));
      if (width == 0) break;
    }
    const auto x = static_cast<int>(static_cast<std::size_t>(at - cells) / sizeof(Cell));
    if (x + width > cols) break;
    if (at < used) clear_split_wide(row, x, width);
    put_utf8_cells(at, c, static_cast<std::size_t>(width), narrow01, narrow2);
    at += static_cast<std::size_t>(width) * sizeof(Cell);
    p += lead.length;
    ++chars;
    if (at >= margin) break;
  }
  if (chars == 0) return 0;
  const auto x = static_cast<int>(static_cast<std::size_t>(at - cells) / sizeof(Cell));
  st.work += chars + static_cast<std::uint64_t>(x - cur.col);
  row.mark_used(x);
  // The last character, found back from the end of the run.
  const std::uint8_t* q = p - 1;
  while ((*q & 0xC0) == 0x80) --q;
  std::uint32_t w;
  std::memcpy(&w, q, 4);
  st.last_char = static_cast<char32_t>(utf8_char(w, utf8_leads[w & 0xFF]));
  if (x >= cols) {
    cur.col = cols - 1;
    cur.pending_wrap = st.has(LineWrap);
  } else {
    cur.col = x;
  }
  return static_cast<std::size_t>(p - bytes.data());
}

void print_chars(TermState& st, std::span<const char32_t> chars) {
  std::size_t i = 0;
  while (i < chars.size()) {
    i += print_char_run(st, chars.subspan(i));
    if (i < chars.size()) print(st, chars[i++]);
  }
}

void print(TermState& st, char32_t c) {
  ++st.work;
  if (c < 0x80) c = map_charset(st.charsets, c);
  const int width = cell_width(c);
  if (width == 0) {
    attach_zerowidth(st, c);
    return;
  }
  Cursor& cur = st.cursor;
  const int cols = st.cols();
  if (width > cols) return;  // a wide character cannot fit a one-column screen
  const bool autowrap = st.has(LineWrap);
  if (cur.pending_wrap) {
    if (autowrap) wrap_line(st);
    cur.pending_wrap = false;
  }
  if (cur.col + width > cols) {
    // A wide character in the last column wraps whole, leaving that column blank.
    if (!autowrap) return;
    erase_cells(st, cur.line, cur.col, cols);
    Row& filled = st.grid().screen_row(cur.line);
    filled[cols - 1].add_flags(LeadingWideSpacer);
    filled.mark_used(cols);
    wrap_line(st);
  }
  Row& row = st.grid().screen_row(cur.line);
  if (st.has(Insert)) {
    insert_blanks(st, row, cur.col, width);  // counts the cells it shifts
  }
  clear_split_wide(row, cur.col, width);
  const int x = cur.col;
  if (row[x].has_extra() || (width == 2 && row[x + 1].has_extra())) {
    st.work += row.extra_count();
    row.drop_extras(x, x + width);
  }
  Cell cell = cur.tmpl.cell;
  cell.set_ch(c);
  if (width == 2) {
    cell.add_flags(WideChar);
    row[x + 1] = spacer_for(cur.tmpl.cell);
  }
  row[x] = cell;
  if (cur.tmpl.needs_extra()) {
    st.work += row.extra_count();
    CellExtra& extra = row.extra_for(x);
    extra.underline_color = cur.tmpl.underline_color;
    extra.hyperlink = cur.tmpl.hyperlink;
    if (width == 2) {
      CellExtra& spacer_extra = row.extra_for(x + 1);
      spacer_extra.underline_color = cur.tmpl.underline_color;
      spacer_extra.hyperlink = cur.tmpl.hyperlink;
    }
  }
  row.mark_used(x + width);
  st.work += static_cast<std::uint64_t>(width);
  st.last_char = c;
  if (x + width >= cols) {
    cur.col = cols - 1;
    cur.pending_wrap = autowrap;
  } else {
    cur.col = x + width;
  }
}

void print_repeated(TermState& st, char32_t c, int n, std::uint64_t stop_work) {
  while (n > 0 && st.work < stop_work) {
    Cursor& cur = st.cursor;
    int fit = 0;  // repeats that land on the cursor's row without a wrap
    if (st.has(Insert) && !cur.pending_wrap && !st.charsets.single_shift) {
      Charsets unchanged = st.charsets;
      const int width = cell_width(c < 0x80 ? map_charset(unchanged, c) : c);
      if (width > 0) fit = std::min(n, (st.cols() - cur.col) / width);
      if (fit > 1) {
        // Inserting all of them at once leaves the row as inserting them one
        // by one does; the prints then only fill the blanks.
        insert_blanks(st, st.grid().screen_row(cur.line), cur.col, fit * width);
        st.set(Insert, false);
        for (int i = 0; i < fit && st.work < stop_work; ++i) print(st, c);
        st.set(Insert, true);
        n -= fit;
        continue;
      }
    }
    print(st, c);
    --n;
  }
}

std::size_t print_ascii_run(TermState& st, std::span<const std::uint8_t> bytes) {
  // Exits: the byte-wise path handles charsets, insert mode, cells that need
  // the side table, and the wrap itself.
  if (!writes_plain_text(st)) return 0;
  Cursor& cur = st.cursor;
  const int cols = st.cols();
  const std::size_t n = printable_prefix(bytes, static_cast<std::size_t>(cols - cur.col));
  if (n == 0) return 0;
  const int end = write_ascii_run(st, st.grid().screen_row(cur.line), cur.col, bytes.first(n));
  if (end >= cols) {
    cur.col = cols - 1;
    cur.pending_wrap = st.has(LineWrap);
  } else {
    cur.col = end;
  }
  return n;
}

}  // namespace vt::detail

// Writing printed characters into the grid: charsets, wide characters,
// combining characters, autowrap and insert mode, plus the ASCII fast path.

#include <algorithm>
#include <array>
#include <cstring>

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

// The template as the three cells a run writes: a narrow character, a wide
// one, and the spacer after a wide one.
struct RunCells {
  Cell narrow;
  Cell wide;
  Cell spacer;
};

RunCells run_cells(const Cell& tmpl) {
  RunCells out{tmpl, tmpl, tmpl};
  out.wide.add_flags(WideChar);
  out.spacer.set_ch(U' ');
  out.spacer.add_flags(WideCharSpacer);
  return out;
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
  auto [narrow, wide, spacer] = run_cells(cur.tmpl.cell);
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

// Per lead byte of a character that the UTF-8 fast path takes, what the
// checks and the decoding of its character need, so that they are a few
// operations: the top bits of the continuation bytes in the four bytes read
// (a mask and the bits it must find), the range its second byte must fall
// in (which rules out the overlong forms, surrogates and code points past
// U+10FFFF; for a lead that is not taken, controls, DEL, continuation bytes
// and the leads of overlong forms or of code points past U+10FFFF, no
// byte is in it), its length, its own bits, and how far the 24 bits put
// together from four bytes are shifted for a shorter character.
struct Utf8Lead {
  std::uint32_t tail_mask;
  std::uint32_t tail_bits;
  std::uint16_t lo;   // the second byte minus lo, unsigned, is at most span
  std::uint8_t span;
  std::uint8_t length;
  std::uint8_t lead_mask;
  std::uint8_t shift;
};

constexpr std::array<Utf8Lead, 256> make_utf8_leads() {
  std::array<Utf8Lead, 256> t{};
  for (auto& lead : t) lead = {0, 0, 0x100, 0, 1, 0, 0};  // never taken
  auto set = [&](int b, int length, int lo, int hi) {
    const std::uint32_t tail = (0xFFFFFFFFu >> (8 * (4 - length))) & 0xFFFFFF00u;
    t[static_cast<std::size_t>(b)] = {tail & 0xC0C0C0C0u,
                                      tail & 0x80808080u,
                                      static_cast<std::uint16_t>(lo),
                                      static_cast<std::uint8_t>(hi - lo),
                                      static_cast<std::uint8_t>(length),
                                      static_cast<std::uint8_t>(0xFFu >> (length + (length > 1))),
                                      static_cast<std::uint8_t>(6 * (4 - length))};
  };
  for (int b = 0x20; b < 0x7F; ++b) set(b, 1, 0, 0xFF);
  for (int b = 0xC2; b <= 0xDF; ++b) set(b, 2, 0x80, 0xBF);
  for (int b = 0xE1; b <= 0xEF; ++b) set(b, 3, 0x80, 0xBF);
  for (int b = 0xF1; b <= 0xF3; ++b) set(b, 4, 0x80, 0xBF);
  set(0xE0, 3, 0xA0, 0xBF);
  set(0xED, 3, 0x80, 0x9F);
  set(0xF0, 4, 0x90, 0xBF);
  set(0xF4, 4, 0x80, 0x8F);
  return t;
}
constexpr auto utf8_leads = make_utf8_leads();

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

std::size_t print_utf8_cells(TermState& st, std::span<const std::uint8_t> bytes) {
  Cursor& cur = st.cursor;
  Row* const fast_row = fast_run_row(st);
  if (fast_row == nullptr) return 0;
  Row& row = *fast_row;
  const int cols = st.cols();
  // The cells as words built in registers: the template's first two words
  // with the character bits zero (a stored ' '), to which a character's bits
  // and its wide flag are or-ed, its third word, and the spacer after a
  // wide character. Cell's own setters would rebuild both flag bytes for
  // each character.
  const auto [narrow01, narrow2] = char_free_words(cur.tmpl.cell);
  // The spacer is the blank of the template with the spacer flag.
  static_assert(WideChar == 1 << 6 && WideCharSpacer == 1 << 7, "the wide flags are bits 30 and 31 of word 1");
  const std::uint64_t spacer01 = narrow01 | std::uint64_t{1} << 63;
  const std::uint8_t* const width_of_block = width_blocks().width.data();
  auto* const cells = reinterpret_cast<unsigned char*>(row.cells().data());
  const int used = row.used();  // cells this loop writes are all before x
  unsigned char discard[sizeof(Cell)];  // where the spacer of a narrow character goes
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const stop = p + (bytes.size() < 4 ? 0 : bytes.size() - 3);
  std::uint64_t chars = 0;
  std::uint32_t last = 0;
  int x = cur.col;
  // Four bytes are read for every character, whatever its length.
  while (p < stop) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    const Utf8Lead& lead = utf8_leads[w & 0xFF];
    // The second byte in its range, and bytes 1..length-1 continuation
    // bytes; one branch for both.
    if ((((w >> 8) & 0xFF) - lead.lo > lead.span) | ((w & lead.tail_mask) != lead.tail_bits)) break;
    // The lead's bits above the three continuation bytes' 18, shifted down
    // by the continuation bytes the character does not have.
    const std::uint32_t rest = ((w >> 8 & 0x3F) << 12) | ((w >> 16 & 0x3F) << 6) | (w >> 24 & 0x3F);
    const std::uint32_t c = (((w & lead.lead_mask) << 18) | rest) >> lead.shift;
    int width = width_of_block[std::min<std::uint32_t>(c >> 4, block_count)];
    if (width == 0) [[unlikely]] {
      if (c - 0x80 < 0x20) break;  // a C1 control, which is not printed
      width = unicode::char_width(static_cast<char32_t>(c));
      if (width == 0) break;
    }
    if (x + width > cols) break;
    // Cells from the row's used length on are blanks, halves of nothing.
    if (x < used) clear_split_wide(row, x, width);
    // The wide flag added by arithmetic: a choice between the two cells
    // would be a branch, and widths alternate at random in mixed text.
    const std::uint64_t first = narrow01 | (c ^ U' ') | static_cast<std::uint64_t>(width - 1) << 62;
    unsigned char* const at = cells + static_cast<std::size_t>(x) * sizeof(Cell);
    std::memcpy(at, &first, 8);
    std::memcpy(at + 8, &narrow2, 4);
    unsigned char* const next = width == 2 ? at + sizeof(Cell) : discard;
    std::memcpy(next, &spacer01, 8);
    std::memcpy(next + 8, &narrow2, 4);
    x += width;
    p += lead.length;
    ++chars;
    last = c;
    if (x >= cols) break;
  }
  if (chars == 0) return 0;
  st.work += chars + static_cast<std::uint64_t>(x - cur.col);
  row.mark_used(x);
  st.last_char = static_cast<char32_t>(last);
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
    Cell spacer = cur.tmpl.cell;
    spacer.set_ch(U' ');
    spacer.add_flags(WideCharSpacer);
    row[x + 1] = spacer;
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

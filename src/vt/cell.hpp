#pragma once
// One character cell of the grid, and its colours and attributes.
// A plain cell is three u32 (see Cell); rarely used data lives in the row's
// sparse side table (CellExtra in row.hpp).

#include <cstdint>
#include <type_traits>

namespace vt {

// Named colour numbers beyond the 16 ANSI colours. The painter resolves them
// against the theme; the dim and bright forms are chosen there, never stored
// by the core.
namespace named {
inline constexpr std::uint16_t foreground = 256;
inline constexpr std::uint16_t background = 257;
inline constexpr std::uint16_t cursor = 258;
inline constexpr std::uint16_t dim_black = 259;  // 259..266: dim ANSI 0..7
inline constexpr std::uint16_t bright_foreground = 267;
inline constexpr std::uint16_t dim_foreground = 268;
}  // namespace named

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(Rgb, Rgb) = default;
};

// A cell colour: a 2-bit tag and 24 bits of value, the form it is stored in.
struct Color {
  enum class Kind : std::uint8_t { Named = 0, Indexed = 1, Rgb = 2 };
  Kind kind = Kind::Named;
  std::uint32_t value = named::foreground;  // named number, index, or 0xRRGGBB

  static constexpr Color make_named(std::uint16_t n) { return {Kind::Named, n}; }
  static constexpr Color make_indexed(std::uint8_t i) { return {Kind::Indexed, i}; }
  static constexpr Color make_rgb(Rgb c) {
    return {Kind::Rgb, (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b};
  }
  constexpr Rgb rgb() const {
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
  }
  friend bool operator==(Color, Color) = default;
};

inline constexpr Color default_fg = Color::make_named(named::foreground);
inline constexpr Color default_bg = Color::make_named(named::background);

enum class Underline : std::uint8_t { None, Single, Double, Curly, Dotted, Dashed };

// Attribute bits. Underline styles are a 3-bit field of their own, and the
// wrap flag belongs to the row, not the cell.
enum Flag : std::uint16_t {
  Inverse = 1 << 0,
  Bold = 1 << 1,
  Italic = 1 << 2,
  Strikeout = 1 << 3,
  Dim = 1 << 4,
  Hidden = 1 << 5,
  WideChar = 1 << 6,
  WideCharSpacer = 1 << 7,
  Blink = 1 << 8,
  // The blank left in the last column when a wide character wrapped to the
  // next row; reflow drops it.
  LeadingWideSpacer = 1 << 9,
};

// Layout, three u32:
//   word 0: character (21 bits) | underline style (3) | fg tag (2) | bg tag (2) | has extra (1)
//   word 1: foreground value (24) | flags 0..7
//   word 2: background value (24) | flags 8..15
// The character is stored XOR ' ', the foreground value XOR 256 and the
// background value XOR 257, so the default blank (a space in the default
// colours) is all zero bits: clearing rows and growing the grid are memsets.
// The grid's hot loops copy whole cells, so the size is a promise.
class Cell {
 public:
  constexpr Cell() = default;

  constexpr char32_t ch() const { return static_cast<char32_t>((w0_ ^ U' ') & 0x1FFFFF); }
  constexpr void set_ch(char32_t c) {
    w0_ = (w0_ & ~0x1FFFFFu) | ((static_cast<std::uint32_t>(c) ^ U' ') & 0x1FFFFF);
  }

  constexpr Color fg() const {
    return {static_cast<Color::Kind>((w0_ >> 24) & 3), (w1_ ^ named::foreground) & 0xFFFFFF};
  }
  constexpr Color bg() const {
    return {static_cast<Color::Kind>((w0_ >> 26) & 3), (w2_ ^ named::background) & 0xFFFFFF};
  }
  constexpr void set_fg(Color c) {
    w0_ = (w0_ & ~(3u << 24)) | (static_cast<std::uint32_t>(c.kind) << 24);
    w1_ = (w1_ & 0xFF000000u) | ((c.value ^ named::foreground) & 0xFFFFFF);
  }
  constexpr void set_bg(Color c) {
    w0_ = (w0_ & ~(3u << 26)) | (static_cast<std::uint32_t>(c.kind) << 26);
    w2_ = (w2_ & 0xFF000000u) | ((c.value ^ named::background) & 0xFFFFFF);
  }
  // True for the default blank, whose bits are all zero.
  constexpr bool is_default_blank() const { return (w0_ | w1_ | w2_) == 0; }

  constexpr Underline underline() const { return static_cast<Underline>((w0_ >> 21) & 7); }
  constexpr void set_underline(Underline u) {
    w0_ = (w0_ & ~(7u << 21)) | (static_cast<std::uint32_t>(u) << 21);
  }

  constexpr std::uint16_t flags() const {
    return static_cast<std::uint16_t>((w1_ >> 24) | ((w2_ >> 24) << 8));
  }
  constexpr bool has(Flag f) const { return (flags() & f) != 0; }
  // Holds no text of its own: a wide character's right half, or the blank
  // a wide character left at the end of the row it did not fit.
  constexpr bool is_wide_filler() const { return (flags() & (WideCharSpacer | LeadingWideSpacer)) != 0; }
  constexpr void set_flags(std::uint16_t f) {
    w1_ = (w1_ & 0xFFFFFF) | (std::uint32_t{f} & 0xFF) << 24;
    w2_ = (w2_ & 0xFFFFFF) | (std::uint32_t{f} >> 8) << 24;
  }
  constexpr void add_flags(std::uint16_t f) { set_flags(flags() | f); }
  constexpr void remove_flags(std::uint16_t f) { set_flags(flags() & ~f); }

  // Set when the row's side table holds an entry for this cell.
  constexpr bool has_extra() const { return (w0_ >> 28) & 1; }
  constexpr void set_has_extra(bool v) { w0_ = (w0_ & ~(1u << 28)) | (std::uint32_t{v} << 28); }

  // A blank with this cell's background, as erasing leaves it (the other
  // attributes do not survive an erase).
  constexpr Cell blank_with_bg() const {
    Cell c;
    c.set_bg(bg());
    return c;
  }

  friend constexpr bool operator==(const Cell&, const Cell&) = default;

 private:
  // All zero: ' ', default foreground (named 256) and background (named 257).
  std::uint32_t w0_ = 0;
  std::uint32_t w1_ = 0;
  std::uint32_t w2_ = 0;
};

static_assert(sizeof(Cell) == 12, "a plain cell is three u32: see the layout above Cell");
static_assert(std::is_trivially_copyable_v<Cell>, "rows are cleared and copied as raw memory");
static_assert(Cell{}.ch() == U' ' && Cell{}.fg() == Color::make_named(named::foreground) &&
                  Cell{}.bg() == Color::make_named(named::background),
              "the all-zero cell is the default blank");

}  // namespace vt

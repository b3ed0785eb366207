#pragma once
// The usual SGR list applied to the cursor template's words: the masks of
// each attribute and the extended colours in their semicolon forms. Inline,
// so the parser's ground loop applies a list without a call; anything else
// goes to select_graphic_rendition (term_sgr.cpp).

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vt/cell_template.hpp"
#include "vt/detail/sequence.hpp"

namespace vt::detail {

// What attribute `v`, taking no parameters of its own, does to a cell's
// attributes; false for those that take parameters or change the
// underline colour (38, 48, 58, 59) and for 0, which also clears it.
// Attributes no one knows change nothing.
inline constexpr bool plain_attribute(Cell& c, int v) {
  switch (v) {
    case 0:
    case 38:
    case 48:
    case 58:
    case 59: return false;
    case 1: c.add_flags(Bold); break;
    case 2: c.add_flags(Dim); break;
    case 3: c.add_flags(Italic); break;
    case 4: c.set_underline(Underline::Single); break;
    case 5:
    case 6: c.add_flags(Blink); break;
    case 7: c.add_flags(Inverse); break;
    case 8: c.add_flags(Hidden); break;
    case 9: c.add_flags(Strikeout); break;
    case 21: c.set_underline(Underline::Double); break;
    case 22: c.remove_flags(Bold | Dim); break;
    case 23: c.remove_flags(Italic); break;
    case 24: c.set_underline(Underline::None); break;
    case 25: c.remove_flags(Blink); break;
    case 27: c.remove_flags(Inverse); break;
    case 28: c.remove_flags(Hidden); break;
    case 29: c.remove_flags(Strikeout); break;
    case 39: c.set_fg(default_fg); break;
    case 49: c.set_bg(default_bg); break;
    default:
      if (v >= 30 && v <= 37) c.set_fg(Color::make_named(static_cast<std::uint16_t>(v - 30)));
      else if (v >= 40 && v <= 47) c.set_bg(Color::make_named(static_cast<std::uint16_t>(v - 40)));
      else if (v >= 90 && v <= 97) c.set_fg(Color::make_named(static_cast<std::uint16_t>(v - 90 + 8)));
      else if (v >= 100 && v <= 107) c.set_bg(Color::make_named(static_cast<std::uint16_t>(v - 100 + 8)));
      break;
  }
  return true;
}

// Each attribute without parameters sets some bits of the cell's three
// words and keeps the others: the words become (w & keep) | set, with keep
// and set found by applying it to a cell of all ones and one of all zeros.
// A list of attributes is then applied with no branch per attribute, where
// a switch would mispredict at every one in output that changes colour
// every few characters. Entry 0 is a reset here (the caller checks the
// underline colour); entries that take parameters, and the last one for
// every larger value, change nothing.
using Words = std::array<std::uint32_t, 3>;
struct AttributeMasks {
  Words keep;
  Words set;
};
inline constexpr int attribute_masks_size = 109;

inline constexpr std::array<AttributeMasks, attribute_masks_size> make_attribute_masks() {
  std::array<AttributeMasks, attribute_masks_size> t{};
  for (int v = 0; v < attribute_masks_size; ++v) {
    Cell ones = std::bit_cast<Cell>(Words{~0u, ~0u, ~0u});
    Cell zeros;
    const bool plain = v < attribute_masks_size - 1 && plain_attribute(ones, v) && plain_attribute(zeros, v);
    t[static_cast<std::size_t>(v)] = plain ? AttributeMasks{std::bit_cast<Words>(ones), std::bit_cast<Words>(zeros)}
                                           : AttributeMasks{{~0u, ~0u, ~0u}, {0, 0, 0}};
  }
  t[0] = {{0, 0, 0}, {0, 0, 0}};
  return t;
}
inline constexpr auto attribute_masks = make_attribute_masks();

// An extended colour in its whole semicolon form at p.values[i] (38 or 48
// there): 5 and an index, or 2 and three components, none of them
// sub-parameters. Returns the parameters it takes, 0 for any other form.
inline std::size_t semicolon_color(const Params& p, std::size_t i, Color& color) {
  if (i + 2 < p.count && p.values[i + 1] == 5 && !p.sub[i + 1] && !p.sub[i + 2]) {
    color = Color::make_indexed(static_cast<std::uint8_t>(std::min<int>(p.values[i + 2], 255)));
    return 3;
  }
  if (i + 4 < p.count && p.values[i + 1] == 2 && !p.sub[i + 1] && !p.sub[i + 2] && !p.sub[i + 3] && !p.sub[i + 4]) {
    color = Color::make_rgb({static_cast<std::uint8_t>(std::min<int>(p.values[i + 2], 255)),
                             static_cast<std::uint8_t>(std::min<int>(p.values[i + 3], 255)),
                             static_cast<std::uint8_t>(std::min<int>(p.values[i + 4], 255))});
    return 5;
  }
  return 0;
}

// Applies attribute v (not 38, 48, 58 or 59) to the words.
[[gnu::always_inline]] inline void apply_masks(Words& w, int v) {
  const AttributeMasks& m = attribute_masks[std::min<std::size_t>(static_cast<std::size_t>(v), attribute_masks_size - 1)];
  w[0] = (w[0] & m.keep[0]) | m.set[0];
  w[1] = (w[1] & m.keep[1]) | m.set[1];
  w[2] = (w[2] & m.keep[2]) | m.set[2];
}

[[gnu::always_inline]] inline void set_color(Words& w, int v, Color color) {
  Cell c = std::bit_cast<Cell>(w);
  if (v == 38) c.set_fg(color);
  else c.set_bg(color);
  w = std::bit_cast<Words>(c);
}

// The first two words as one store: the text that follows reads them as
// one eight-byte load, and a load that spans two stores waits for them to
// reach the cache instead of taking their value from the store buffer.
[[gnu::always_inline]] inline void store_words(CellTemplate& t, const Words& w) {
  const std::uint64_t w01 = w[0] | std::uint64_t{w[1]} << 32;
  auto* const out = reinterpret_cast<unsigned char*>(&t.cell);
  std::memcpy(out, &w01, 8);
  std::memcpy(out + 8, &w[2], 4);
}

// plain_rendition (below) for a list of N parameters, N fixed: the loop is
// unrolled, so each parameter's branches stand at their own place and are
// predicted from the ones before (in coloured output, the forms of one
// count recur), where the loop of any count shares one branch for all.
template <std::size_t N>
bool plain_rendition_of(CellTemplate& t, const Params& p) {
  static_assert(N <= 8);
  std::uint64_t subs;
  std::memcpy(&subs, p.sub.data(), 8);
  if ((subs & (~std::uint64_t{0} >> (64 - 8 * N))) != 0) return false;
  Words w = std::bit_cast<Words>(t.cell);
  std::size_t taken = 0;  // parameters of an extended colour still to pass
#pragma GCC unroll 8
  for (std::size_t i = 0; i < N; ++i) {
    if (taken > 0) {
      --taken;
      continue;
    }
    const int v = p.values[i];
    if (v == 38 || v == 48) {
      Color color;
      const std::size_t k = semicolon_color(p, i, color);
      if (k == 0) return false;
      set_color(w, v, color);
      taken = k - 1;
      continue;
    }
    if (v == 58 || v == 59) return false;
    apply_masks(w, v);
  }
  store_words(t, w);
  return true;
}

// The usual SGR list: no sub-parameters, no underline colour set or
// changed, extended colours in their whole semicolon forms. Applies it and
// returns true, or returns false having changed nothing.
inline bool plain_rendition(CellTemplate& t, const Params& p) {
  if (t.underline_color) return false;
  switch (p.count) {
    case 0: return false;
    case 1: return plain_rendition_of<1>(t, p);
    case 2: return plain_rendition_of<2>(t, p);
    case 3: return plain_rendition_of<3>(t, p);
    case 4: return plain_rendition_of<4>(t, p);
    case 5: return plain_rendition_of<5>(t, p);
    case 6: return plain_rendition_of<6>(t, p);
    case 7: return plain_rendition_of<7>(t, p);
    case 8: return plain_rendition_of<8>(t, p);
    default: break;
  }
  Words w = std::bit_cast<Words>(t.cell);
  for (std::size_t i = 0; i < p.count; ++i) {
    if (p.sub[i]) return false;
    const int v = p.values[i];
    if (v == 38 || v == 48) {
      Color color;
      const std::size_t k = semicolon_color(p, i, color);
      if (k == 0) return false;
      set_color(w, v, color);
      i += k - 1;
      continue;
    }
    if (v == 58 || v == 59) return false;
    apply_masks(w, v);
  }
  store_words(t, w);
  return true;
}

}  // namespace vt::detail

// Select Graphic Rendition: attributes and colours of the cursor template,
// with colon sub-parameters (ITU T.416 form) and the older semicolon form.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "vt/detail/ops.hpp"
#include "vt/detail/short_number.hpp"

namespace vt::detail {
namespace {

enum class Target { Fg, Bg, Underline };

// Parses an extended colour starting at params[i] (the 38/48/58 itself).
// Returns the index of the last parameter consumed.
std::size_t extended_color(const Params& p, std::size_t i, std::optional<Color>& out) {
  const bool colon = i + 1 < p.count && p.sub[i + 1];
  std::size_t j = i + 1;
  if (j >= p.count) return i;
  const int kind = p.values[j];
  if (colon) {
    // Sub-parameters belong to this attribute only.
    std::size_t end = j;
    while (end + 1 < p.count && p.sub[end + 1]) ++end;
    const std::size_t n = end - j;  // values after the kind
    if (kind == 5 && n >= 1) {
      out = Color::make_indexed(static_cast<std::uint8_t>(std::min<int>(p.values[j + 1], 255)));
    } else if (kind == 2 && n >= 3) {
      // 38:2:<colour space>:r:g:b or the common 38:2:r:g:b.
      const std::size_t first = n >= 4 ? j + 2 : j + 1;
      out = Color::make_rgb({static_cast<std::uint8_t>(std::min<int>(p.values[first], 255)),
                             static_cast<std::uint8_t>(std::min<int>(p.values[first + 1], 255)),
                             static_cast<std::uint8_t>(std::min<int>(p.values[first + 2], 255))});
    }
    return end;
  }
  if (kind == 5) {
    if (j + 1 >= p.count) return j;
    out = Color::make_indexed(static_cast<std::uint8_t>(std::min<int>(p.values[j + 1], 255)));
    return j + 1;
  }
  if (kind == 2) {
    if (j + 3 >= p.count) return p.count - 1;
    out = Color::make_rgb({static_cast<std::uint8_t>(std::min<int>(p.values[j + 1], 255)),
                           static_cast<std::uint8_t>(std::min<int>(p.values[j + 2], 255)),
                           static_cast<std::uint8_t>(std::min<int>(p.values[j + 3], 255))});
    return j + 3;
  }
  return j;
}

// What attribute `v`, taking no parameters of its own, does to a cell's
// attributes; false for those that take parameters or change the
// underline colour (38, 48, 58, 59) and for 0, which also clears it.
// Attributes no one knows change nothing.
constexpr bool plain_attribute(Cell& c, int v) {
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

// Each word keeps the bits `keep` has and takes those `set` has: what an
// attribute, or a whole remembered list, does to a template.
[[gnu::always_inline]] inline void apply_masks(Words& w, const Words& keep, const Words& set) {
  w[0] = (w[0] & keep[0]) | set[0];
  w[1] = (w[1] & keep[1]) | set[1];
  w[2] = (w[2] & keep[2]) | set[2];
}
struct AttributeMasks {
  Words keep;
  Words set;
};
constexpr int attribute_masks_size = 109;

constexpr std::array<AttributeMasks, attribute_masks_size> make_attribute_masks() {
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
constexpr auto attribute_masks = make_attribute_masks();

// The usual SGR list: no sub-parameters, no underline colour set or
// changed, extended colours in their whole semicolon forms. Applies it and
// returns true, or returns false having changed nothing.
bool plain_rendition(CellTemplate& t, const Params& p) {
  if (t.underline_color || p.count == 0) return false;
  Words w = std::bit_cast<Words>(t.cell);
  for (std::size_t i = 0; i < p.count; ++i) {
    if (p.sub[i]) return false;
    const int v = p.values[i];
    if (v == 38 || v == 48) {
      Color color;
      if (i + 2 < p.count && p.values[i + 1] == 5 && !p.sub[i + 1] && !p.sub[i + 2]) {
        color = Color::make_indexed(static_cast<std::uint8_t>(std::min<int>(p.values[i + 2], 255)));
        i += 2;
      } else if (i + 4 < p.count && p.values[i + 1] == 2 && !p.sub[i + 1] && !p.sub[i + 2] && !p.sub[i + 3] &&
                 !p.sub[i + 4]) {
        color = Color::make_rgb({static_cast<std::uint8_t>(std::min<int>(p.values[i + 2], 255)),
                                 static_cast<std::uint8_t>(std::min<int>(p.values[i + 3], 255)),
                                 static_cast<std::uint8_t>(std::min<int>(p.values[i + 4], 255))});
        i += 4;
      } else {
        return false;
      }
      Cell c = std::bit_cast<Cell>(w);
      if (v == 38) c.set_fg(color);
      else c.set_bg(color);
      w = std::bit_cast<Words>(c);
      continue;
    }
    if (v == 58 || v == 59) return false;
    const AttributeMasks& m = attribute_masks[std::min<std::size_t>(static_cast<std::size_t>(v), attribute_masks_size - 1)];
    apply_masks(w, m.keep, m.set);
  }
  // The first two words as one store: the text that follows reads them as
  // one eight-byte load, and a load that spans two stores waits for them to
  // reach the cache instead of taking their value from the store buffer.
  const std::uint64_t w01 = w[0] | std::uint64_t{w[1]} << 32;
  auto* const out = reinterpret_cast<unsigned char*>(&t.cell);
  std::memcpy(out, &w01, 8);
  std::memcpy(out + 8, &w[2], 4);
  return true;
}

// Applies a list read from a sequence's bytes (as select_graphic_rendition_list
// takes it) to the words `io`; false, leaving them, for a list it does not
// take. The words are worked on in a copy, kept in registers, not through
// the reference, where each attribute would wait for the last one's store.
bool apply_list(Words& io, const std::uint8_t* list, std::uint32_t ends) {
  Words w = io;
  if (ends == 0) w = {0, 0, 0};  // no parameters: a reset
  unsigned start = 0;
  // The next parameter's value; `ends` says there is one.
  auto next = [&] {
    const unsigned stop = static_cast<unsigned>(__builtin_ctz(ends));
    const std::uint32_t v = short_number(list + start, stop - start);
    start = stop + 1;
    ends &= ends - 1;
    return v;
  };
  // The extended colour after a 38 (`fg`) or 48: only the whole semicolon
  // forms; false for a colour cut short or of another kind, which the
  // general path takes (it skips what it consumes).
  auto extended = [&](bool fg) __attribute__((always_inline)) {
    if (ends == 0) return false;
    // The kind, read from its byte like the 38 or 48 below.
    const unsigned kind_stop = static_cast<unsigned>(__builtin_ctz(ends));
    std::uint32_t kind = list[start] - std::uint32_t{'0'};
    if (kind_stop - start != 1) [[unlikely]]
      kind = short_number(list + start, kind_stop - start);
    start = kind_stop + 1;
    ends &= ends - 1;
    Color color;
    if (kind == 5 && ends != 0) {
      color = Color::make_indexed(static_cast<std::uint8_t>(std::min<std::uint32_t>(next(), 255)));
    } else if (const std::uint32_t past_one = ends & (ends - 1); kind == 2 && (past_one & (past_one - 1)) != 0) {
      // Three more parameters: the red, green and blue.
      const std::uint32_t r = next(), g = next(), b = next();
      color = Color::make_rgb({static_cast<std::uint8_t>(std::min<std::uint32_t>(r, 255)),
                               static_cast<std::uint8_t>(std::min<std::uint32_t>(g, 255)),
                               static_cast<std::uint8_t>(std::min<std::uint32_t>(b, 255))});
    } else {
      return false;
    }
    Cell c = std::bit_cast<Cell>(w);
    if (fg) c.set_fg(color);
    else c.set_bg(color);
    w = std::bit_cast<Words>(c);
    return true;
  };
  while (ends != 0) {
    // A 38 or 48 is told from its bytes with the ';' after it: output that
    // changes colour every few characters mispredicts this branch often,
    // and on the bytes it waits for one load, not for the whole reading of
    // the value. Other spellings of those values ("038", a last "38") are
    // caught by the value after.
    std::uint32_t head;
    std::memcpy(&head, list + start, 4);
    constexpr std::uint32_t fg_head = '3' | '8' << 8 | ';' << 16;  // "48;" is one more
    if ((head & 0xFFFFFF) - fg_head <= 1) {
      start += 3;
      ends &= ends - 1;
      if (!extended((head & 0xFF) == '3')) return false;
      continue;
    }
    const std::uint32_t v = next();
    if (v == 38 || v == 48) [[unlikely]] {
      if (!extended(v == 38)) return false;
      continue;
    }
    if (v == 58 || v == 59) return false;
    const AttributeMasks& m = attribute_masks[std::min<std::size_t>(v, attribute_masks_size - 1)];
    apply_masks(w, m.keep, m.set);
  }
  io = w;
  return true;
}

// A truecolour list in its usual shapes, "38;2;r;g;b" or "48;2;r;g;b",
// maybe after one attribute of one digit ("1;", "0;"), applied to `w`
// as apply_list would; false, leaving `w`, for any other list. Its values
// differ from one list to the next, so the memo never holds it, and
// apply_list would read it a parameter at a time, a branch or two on each.
// Takes only a list read by the parser's fast path (no parameter longer
// than four digits); reads eight bytes from each parameter's start, as
// apply_list does.
[[gnu::always_inline]] inline bool truecolour_list(Words& w, const std::uint8_t* list, std::uint32_t ends) {
  std::uint64_t head;
  std::memcpy(&head, list, 8);
  Words r = w;
  unsigned start = 0;
  const std::uint32_t digit = static_cast<std::uint32_t>(head & 0xFF) - '0';
  if (digit < 10 && (head >> 8 & 0xFF) == ';') {
    const AttributeMasks& m = attribute_masks[digit];
    apply_masks(r, m.keep, m.set);
    head >>= 16;
    start = 2;
  }
  // "38;2;", "48;2;" one more.
  constexpr std::uint64_t fg_head = 0x3B323B3833;
  const std::uint64_t kind = (head & 0xFFFFFFFFFF) - fg_head;
  if (kind > 0x01) return false;
  // Exactly three parameters after it: two ';' and the final byte.
  const std::uint32_t rest = ends & ~((std::uint32_t{2} << (start + 4)) - 1);
  const std::uint32_t past_red = rest & (rest - 1), past_green = past_red & (past_red - 1);
  if (past_green == 0 || (past_green & (past_green - 1)) != 0) return false;
  const unsigned red_at = start + 5;
  const unsigned green_at = static_cast<unsigned>(__builtin_ctz(rest)) + 1;
  const unsigned blue_at = static_cast<unsigned>(__builtin_ctz(past_red)) + 1;
  const unsigned end = static_cast<unsigned>(__builtin_ctz(past_green));
  const Color color = Color::make_rgb(
      {static_cast<std::uint8_t>(std::min<std::uint32_t>(short_number(list + red_at, green_at - 1 - red_at), 255)),
       static_cast<std::uint8_t>(std::min<std::uint32_t>(short_number(list + green_at, blue_at - 1 - green_at), 255)),
       static_cast<std::uint8_t>(std::min<std::uint32_t>(short_number(list + blue_at, end - blue_at), 255))});
  Cell c = std::bit_cast<Cell>(r);
  if (kind == 0) c.set_fg(color);
  else c.set_bg(color);
  w = std::bit_cast<Words>(c);
  return true;
}

// As one eight-byte store and one of four, for the reason given in
// plain_rendition.
[[gnu::always_inline]] inline void store_words(Cell& cell, const Words& w) {
  const std::uint64_t w01 = w[0] | std::uint64_t{w[1]} << 32;
  auto* const out = reinterpret_cast<unsigned char*>(&cell);
  std::memcpy(out, &w01, 8);
  std::memcpy(out + 8, &w[2], 4);
}

// What a list kept in the SGR memo does, done to `cell`: its words become
// (w & keep) | set, stored as store_words stores them.
[[gnu::always_inline]] inline void apply_sgr_masks(Cell& cell, const SgrMemo::Entry& e) {
  Words w = std::bit_cast<Words>(cell);
  apply_masks(w, e.keep, e.set);
  store_words(cell, w);
}

// select_graphic_rendition_list (below) for a list the memo does not hold
// and for any list when the template has an underline colour; `size` is the
// list's bytes.
[[gnu::noinline]] bool select_unremembered(TermState& st, const std::uint8_t* list, std::uint32_t ends,
                                           unsigned size) {
  CellTemplate& t = st.cursor.tmpl;
  if (t.underline_color) return false;
  if (size > SgrMemo::key_bytes) {
    Words w = std::bit_cast<Words>(t.cell);
    if (!truecolour_list(w, list, ends) && !apply_list(w, list, ends)) return false;
    store_words(t.cell, w);
    return true;
  }
  // The masks are what the list makes of a template of all ones and of one
  // of all zeros.
  Words keep{~0u, ~0u, ~0u}, set{0, 0, 0};
  if (!apply_list(keep, list, ends) || !apply_list(set, list, ends)) return false;
  const std::uint64_t key = SgrMemo::key(list, size);
  SgrMemo::Entry* const pair = st.sgr_memo.pair(key);
  pair[1] = pair[0];
  SgrMemo::Entry& e = pair[0];
  e.key = key;
  e.keep = keep;
  e.set = set;
  apply_sgr_masks(t.cell, e);
  return true;
}

}  // namespace

// A list the memo holds is neither read nor applied attribute by
// attribute; this part makes no call, so it saves no registers either.
bool select_graphic_rendition_list(TermState& st, const std::uint8_t* list, std::uint32_t ends) {
  CellTemplate& t = st.cursor.tmpl;
  // The list's bytes run up to the final byte, whose bit is the highest.
  const unsigned size = ends == 0 ? 0 : 31 - static_cast<unsigned>(__builtin_clz(ends));
  if (size <= SgrMemo::key_bytes && !t.underline_color) {
    const std::uint64_t key = SgrMemo::key(list, size);
    const SgrMemo::Entry* const pair = st.sgr_memo.pair(key);
    if (const SgrMemo::Entry& e = pair[pair[0].key == key ? 0 : 1]; e.key == key) {
      apply_sgr_masks(t.cell, e);
      return true;
    }
  }
  return select_unremembered(st, list, ends, size);
}

void select_graphic_rendition(TermState& st, const Params& p) {
  CellTemplate& t = st.cursor.tmpl;
  if (plain_rendition(t, p)) return;
  Cell& c = t.cell;
  if (p.count == 0) {
    c = Cell{};
    t.underline_color.reset();
    return;
  }
  for (std::size_t i = 0; i < p.count; ++i) {
    if (p.sub[i]) continue;  // stray sub-parameter of an attribute that takes none
    const int v = p.values[i];
    const bool has_sub = i + 1 < p.count && p.sub[i + 1];
    switch (v) {
      case 0:
        c = Cell{};
        t.underline_color.reset();
        break;
      case 4:
        if (has_sub) {
          const int style = p.values[i + 1];
          c.set_underline(style <= 5 ? static_cast<Underline>(style) : Underline::Single);
          while (i + 1 < p.count && p.sub[i + 1]) ++i;
        } else {
          c.set_underline(Underline::Single);
        }
        break;
      case 38:
      case 48:
      case 58: {
        std::optional<Color> color;
        i = extended_color(p, i, color);
        if (color) {
          if (v == 38) c.set_fg(*color);
          if (v == 48) c.set_bg(*color);
          if (v == 58) t.underline_color = *color;
        }
        break;
      }
      case 59: t.underline_color.reset(); break;
      default: plain_attribute(c, v); break;
    }
  }
}

std::string current_sgr(const TermState& st) {
  const CellTemplate& t = st.cursor.tmpl;
  const Cell& c = t.cell;
  std::string s = "0";
  auto add = [&](const std::string& part) { s += ";" + part; };
  if (c.has(Bold)) add("1");
  if (c.has(Dim)) add("2");
  if (c.has(Italic)) add("3");
  switch (c.underline()) {
    case Underline::None: break;
    case Underline::Single: add("4"); break;
    case Underline::Double: add("21"); break;
    default: add("4:" + std::to_string(static_cast<int>(c.underline()))); break;
  }
  if (c.has(Blink)) add("5");
  if (c.has(Inverse)) add("7");
  if (c.has(Hidden)) add("8");
  if (c.has(Strikeout)) add("9");
  auto color = [&](Color col, int base, int bright_base, int ext) {
    switch (col.kind) {
      case Color::Kind::Named:
        if (col.value < 8) add(std::to_string(base + static_cast<int>(col.value)));
        else if (col.value < 16) add(std::to_string(bright_base + static_cast<int>(col.value) - 8));
        break;
      case Color::Kind::Indexed:
        add(std::to_string(ext) + ":5:" + std::to_string(col.value));
        break;
      case Color::Kind::Rgb: {
        const Rgb rgb = col.rgb();
        add(std::to_string(ext) + ":2::" + std::to_string(rgb.r) + ":" + std::to_string(rgb.g) +
            ":" + std::to_string(rgb.b));
        break;
      }
    }
  };
  color(c.fg(), 30, 90, 38);
  color(c.bg(), 40, 100, 48);
  if (t.underline_color) color(*t.underline_color, -1000, -1000, 58);
  return s;
}

}  // namespace vt::detail

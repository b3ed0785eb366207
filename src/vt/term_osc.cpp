// Operating system commands (titles, colours, hyperlinks, clipboard) and the
// device control strings the terminal answers (DECRQSS).

#include <charconv>
#include <cstdio>
#include <string>

#include "codec/base64.hpp"
#include "vt/detail/ops.hpp"

namespace vt::detail {
namespace {

// A hyperlink URI longer than this is ignored (the cell keeps no link); the
// id is cut to it. The terminal's link table bounds how many are kept.
constexpr std::size_t max_hyperlink_bytes = 8192;

std::string_view next_field(std::string_view& rest) {
  const auto semi = rest.find(';');
  std::string_view field = rest.substr(0, semi);
  rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
  return field;
}

bool parse_uint(std::string_view s, std::size_t& out) {
  if (s.empty()) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && ptr == s.data() + s.size();
}

// Titles are shown by the UI: invalid UTF-8 becomes U+FFFD and control
// characters are dropped, C1 (U+0080..U+009F) too: a title that reaches
// another terminal through a window list must not carry a CSI.
std::string clean_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b >= 0x20 && b != 0x7F) out += static_cast<char>(b);
      ++i;
      continue;
    }
    int len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (b >= 0xF5) len = 0;
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
    for (int k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) == 0x80;
    if (ok && len == 3) {
      const auto b1 = static_cast<unsigned char>(s[i + 1]);
      ok = !(b == 0xE0 && b1 < 0xA0) && !(b == 0xED && b1 >= 0xA0);
    }
    if (ok && len == 4) {
      const auto b1 = static_cast<unsigned char>(s[i + 1]);
      ok = !(b == 0xF0 && b1 < 0x90) && !(b == 0xF4 && b1 >= 0x90);
    }
    if (ok && len == 2 && b == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
      i += 2;
    } else if (ok) {
      out.append(s.substr(i, static_cast<std::size_t>(len)));
      i += static_cast<std::size_t>(len);
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One channel of 1..4 hex digits, scaled to 8 bits.
std::optional<std::uint8_t> hex_channel(std::string_view s) {
  if (s.empty() || s.size() > 4) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    const int h = hex_value(c);
    if (h < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(h);
  }
  const std::uint32_t max = (1u << (4 * s.size())) - 1;
  return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

// "rgb:R/G/B" (1..4 hex digits each) or "#RGB", "#RRGGBB", "#RRRGGGBBB", "#RRRRGGGGBBBB".
std::optional<Rgb> parse_color(std::string_view s) {
  if (s.starts_with("rgb:")) {
    s.remove_prefix(4);
    const auto a = s.find('/');
    const auto b = a == std::string_view::npos ? a : s.find('/', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    auto r = hex_channel(s.substr(0, a));
    auto g = hex_channel(s.substr(a + 1, b - a - 1));
    auto bl = hex_channel(s.substr(b + 1));
    if (!r || !g || !bl) return std::nullopt;
    return Rgb{*r, *g, *bl};
  }
  if (s.starts_with('#') && s.size() > 1 && (s.size() - 1) % 3 == 0 && s.size() <= 13) {
    const std::size_t n = (s.size() - 1) / 3;
    // The '#' forms keep the high digits: "#RGB" means R0/G0/B0.
    auto channel = [&](std::size_t k) -> std::optional<std::uint8_t> {
      std::string_view d = s.substr(1 + k * n, n);
      std::uint32_t v = 0;
      for (char c : d) {
        const int h = hex_value(c);
        if (h < 0) return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(h);
      }
      const int shift = static_cast<int>(n * 4) - 8;
      return static_cast<std::uint8_t>(shift >= 0 ? v >> shift : v << -shift);
    };
    auto r = channel(0), g = channel(1), b = channel(2);
    if (!r || !g || !b) return std::nullopt;
    return Rgb{*r, *g, *b};
  }
  return std::nullopt;
}

std::string color_reply(std::string_view prefix, Rgb c, bool bel) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "rgb:%02x%02x/%02x%02x/%02x%02x", c.r, c.r, c.g, c.g, c.b, c.b);
  std::string r = "\x1b]";
  r += prefix;
  r += ";";
  r += buf;
  r += bel ? "\x07" : "\x1b\\";
  return r;
}

// Always asks the pane: it answers with the colour it draws. A colour a
// program set is kept but never drawn, and answering with it would tell a
// program choosing a light or dark scheme about a background not on screen.
void query_color(TermState& st, std::size_t index, std::string prefix, bool bel) {
  st.emit(ColorRequest{index, [prefix = std::move(prefix), bel](Rgb c) {
                         return color_reply(prefix, c, bel);
                       }});
}

void palette_colors(TermState& st, std::string_view rest, bool bel) {
  while (!rest.empty()) {
    std::size_t index = 0;
    const bool ok = parse_uint(next_field(rest), index);
    const std::string_view spec = next_field(rest);
    if (!ok || index > 255) continue;
    if (spec == "?") {
      query_color(st, index, "4;" + std::to_string(index), bel);
    } else if (auto c = parse_color(spec)) {
      st.colors[index] = *c;
    }
  }
}

void dynamic_colors(TermState& st, std::size_t first, std::string_view rest, bool bel) {
  // OSC 10;a;b sets 10 and then 11: each further value moves to the next one.
  for (std::size_t number = first; number <= 12 && !rest.empty(); ++number) {
    const std::string_view spec = next_field(rest);
    const std::size_t index = 256 + (number - 10);
    if (spec == "?") {
      query_color(st, index, std::to_string(number), bel);
    } else if (auto c = parse_color(spec)) {
      st.colors[index] = *c;
    }
  }
}

void reset_palette(TermState& st, std::string_view rest) {
  if (rest.empty()) {
    for (std::size_t i = 0; i < 256; ++i) st.colors[i].reset();
    return;
  }
  while (!rest.empty()) {
    std::size_t index = 0;
    if (parse_uint(next_field(rest), index) && index < 256) st.colors[index].reset();
  }
}

void hyperlink(TermState& st, std::string_view rest) {
  const std::string_view params = next_field(rest);
  const std::string_view uri = rest;  // the URI may itself contain ';'
  if (uri.empty() || uri.size() > max_hyperlink_bytes) {
    st.cursor.tmpl.hyperlink.reset();
    return;
  }
  std::string_view id;
  std::string_view p = params;
  while (!p.empty()) {
    const auto colon = p.find(':');
    std::string_view kv = p.substr(0, colon);
    p = colon == std::string_view::npos ? std::string_view{} : p.substr(colon + 1);
    if (kv.starts_with("id=")) id = kv.substr(3, max_hyperlink_bytes);
  }
  // Releasing the cursor's link first lets a full table reuse its room.
  st.cursor.tmpl.hyperlink.reset();
  st.cursor.tmpl.hyperlink = st.links.intern(id, uri);
}

void clipboard(TermState& st, std::string_view rest, bool bel) {
  const std::string_view selector = next_field(rest);
  const bool selection = !selector.empty() && (selector[0] == 'p' || selector[0] == 's');
  const ClipboardKind kind = selection ? ClipboardKind::Selection : ClipboardKind::Clipboard;
  if (rest == "?") {
    if (st.options.osc52 != Osc52::OnlyPaste && st.options.osc52 != Osc52::CopyPaste) return;
    // The reply names the selection it read: one of the letters a request
    // may use, never a byte the program chose otherwise.
    const char letter = !selector.empty() && std::string_view("cpqs01234567").find(selector[0]) !=
                                                 std::string_view::npos
                            ? selector[0]
                            : 'c';
    st.emit(ClipboardLoad{kind, [letter, bel](std::string_view text) {
                            std::string r = "\x1b]52;";
                            r += letter;
                            r += ";";
                            r += codec::base64_encode(text);
                            r += bel ? "\x07" : "\x1b\\";
                            return r;
                          }});
    return;
  }
  if (st.options.osc52 != Osc52::OnlyCopy && st.options.osc52 != Osc52::CopyPaste) return;
  if (auto text = codec::base64_decode(rest)) st.emit(ClipboardStore{kind, std::move(*text)});
}

}  // namespace

void osc_dispatch(TermState& st, std::string_view payload, bool bel) {
  st.last_char = 0;
  std::string_view rest = payload;
  std::size_t number = 0;
  if (!parse_uint(next_field(rest), number)) return;
  switch (number) {
    case 0:
    case 2:
      st.title = clean_text(rest);
      st.emit(TitleSet{st.title});
      return;
    case 4:
      return palette_colors(st, rest, bel);
    case 8:
      return hyperlink(st, rest);
    case 10:
    case 11:
    case 12:
      return dynamic_colors(st, number, rest, bel);
    case 52:
      return clipboard(st, rest, bel);
    case 104:
      return reset_palette(st, rest);
    case 110:
    case 111:
    case 112:
      st.colors[256 + (number - 110)].reset();
      return;
    default:
      return;  // icon names, shell integration and images are handled elsewhere
  }
}

void dcs_dispatch(TermState& st, const Sequence& seq, std::string_view data) {
  if (seq.intermediate() == '$' && seq.final == 'q' && seq.private_marker == 0) {
    // DECRQSS: report a setting as the sequence that would restore it.
    std::string body;
    if (data == "m") {
      body = current_sgr(st) + "m";
    } else if (data == "r") {
      body = std::to_string(st.region_top + 1) + ";" + std::to_string(st.region_bottom) + "r";
    } else if (data == " q") {
      const CursorStyle style = st.program_cursor_style.value_or(st.options.cursor_style);
      int ps = style.shape == CursorShape::Underline ? 3 : style.shape == CursorShape::Beam ? 5 : 1;
      if (!style.blinking) ++ps;
      body = std::to_string(ps) + " q";
    }
    st.reply(body.empty() ? "\x1bP0$r\x1b\\" : "\x1bP1$r" + body + "\x1b\\");
  }
}

}  // namespace vt::detail

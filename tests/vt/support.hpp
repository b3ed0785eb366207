#pragma once
// Test helpers: feed bytes into a fresh terminal and read its screen back.

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vt/parser.hpp"
#include "vt/screen_text.hpp"
#include "vt/term.hpp"
#include "vt/term_text.hpp"

namespace vt::test {

// The screen as text without the trailing empty lines, so expectations stay short.
inline std::string screen(const Term& term, DumpOptions options = {}) {
  std::string s = screen_text(term, options);
  while (s.size() >= 2 && s[s.size() - 1] == '\n' && s[s.size() - 2] == '\n') s.pop_back();
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

inline std::string exact_hex(std::uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// "n" named, "i" indexed, "#" RGB, then the value: the kind matters as much
// as the number, since named 1 and indexed 1 paint differently.
inline std::string exact_color(Color c) {
  switch (c.kind) {
    case Color::Kind::Named: return "n" + std::to_string(c.value);
    case Color::Kind::Indexed: return "i" + std::to_string(c.value);
    case Color::Kind::Rgb: return "#" + exact_hex(c.value, 6);
  }
  return "?" + std::to_string(static_cast<int>(c.kind)) + ":" + exact_hex(c.value, 6);
}

inline void append_exact_cell(std::string& out, int col, const Cell& c, const CellExtra* extra) {
  out += "  " + std::to_string(col) + " U+" + exact_hex(c.ch(), 4);
  if (!(c.fg() == default_fg)) out += " fg=" + exact_color(c.fg());
  if (!(c.bg() == default_bg)) out += " bg=" + exact_color(c.bg());
  constexpr std::string_view underlines[] = {"none", "single", "double", "curly", "dotted", "dashed", "6", "7"};
  if (c.underline() != Underline::None) out += " ul=" + std::string(underlines[static_cast<int>(c.underline()) & 7]);
  constexpr std::pair<Flag, std::string_view> names[] = {
      {Inverse, "inverse"}, {Bold, "bold"},           {Italic, "italic"},
      {Strikeout, "strikeout"}, {Dim, "dim"},         {Hidden, "hidden"},
      {WideChar, "wide"},   {WideCharSpacer, "spacer"}, {Blink, "blink"},
      {LeadingWideSpacer, "leading-spacer"},
  };
  std::uint16_t rest = c.flags();
  for (const auto& [flag, name] : names) {
    if (!c.has(flag)) continue;
    out += ' ';
    out += name;
    rest = static_cast<std::uint16_t>(rest & ~flag);
  }
  // Bits no name covers yet still count, so a new flag cannot slip past.
  if (rest != 0) out += " flags=" + exact_hex(rest, 4);
  if (c.has_extra()) out += " extra";
  if (extra) {
    for (const char32_t z : extra->zerowidth) out += " +U+" + exact_hex(z, 4);
    if (extra->underline_color) out += " uc=" + exact_color(*extra->underline_color);
    if (extra->hyperlink) out += " link=" + extra->hyperlink->id + ";" + extra->hyperlink->uri;
    if (extra->empty()) out += " empty-extra";
  }
  out += '\n';
}

// Every cell of the history and the screen exactly, for comparing two
// terminals fed the same bytes in different ways: the text dump's attribute
// line only marks a cell coloured, so a fast path that wrote the wrong
// colour, kind or flag would pass it. Each row is a line with its number,
// a 'w' when it wraps, and its text; under it, one line per cell that is not
// a default blank (or has a side-table entry) with the character, every
// colour that is not the default with its kind, the underline style, each
// flag, and the side table's combining characters, underline colour and link
// (by id and URI; the tables of two terminals share no pointers). Then the
// cursor, with a 'w' for a pending wrap.
inline std::string exact_screen(const Term& term) {
  std::string out;
  for (int line = -static_cast<int>(term.history_size()); line < term.lines(); ++line) {
    const Row& row = term.row(line);
    out += std::to_string(line) + (row.wrapped() ? " w |" : " |") + row_text(term, line, 0, row.cols() - 1) + "|\n";
    std::map<int, const CellExtra*> extras;
    row.for_each_extra([&](int col, const CellExtra& e) { extras[col] = &e; });
    for (int x = 0; x < row.cols(); ++x) {
      const auto it = extras.find(x);
      const CellExtra* extra = it == extras.end() ? nullptr : it->second;
      if (row[x].is_default_blank() && !extra) continue;
      append_exact_cell(out, x, row[x], extra);
    }
    // Entries past the row's cells would be a broken table; show them too.
    for (auto it = extras.lower_bound(row.cols()); it != extras.end(); ++it)
      append_exact_cell(out, it->first, Cell{}, it->second);
  }
  const Point c = term.cursor();
  out += "cursor " + std::to_string(c.line) + "," + std::to_string(c.col) + (term.pending_wrap() ? " w" : "") + "\n";
  return out;
}

// A terminal with its parser and a record of the events it raised.
struct Fixture {
  explicit Fixture(Size size = {10, 4}, Options options = {})
      : term(size, std::move(options), [this](Event&& e) { events.push_back(std::move(e)); }) {}
  void feed(std::string_view bytes) { parser.advance(term, bytes); }
  std::string text(DumpOptions options = {}) const { return screen(term, options); }
  std::string exact() const { return exact_screen(term); }
  // Concatenated bytes of every PtyWrite event so far.
  std::string replies() const {
    std::string out;
    for (const auto& e : events)
      if (const auto* w = std::get_if<PtyWrite>(&e)) out += w->bytes;
    return out;
  }
  template <class T>
  std::vector<T> events_of() const {
    std::vector<T> out;
    for (const auto& e : events)
      if (const auto* v = std::get_if<T>(&e)) out.push_back(*v);
    return out;
  }

  std::vector<Event> events;
  Term term;
  Parser parser;
};

// One input fed whole, one byte at a time, and in two chunks split at every
// offset, in that order: how it was fed, the screen as text and exactly
// (exact_screen). Every feeding must agree with the first.
struct SplitScreen {
  std::string how;
  std::string text;
  std::string exact;
};
inline std::vector<SplitScreen> screens_for_every_split(std::string_view input, Size size,
                                                        DumpOptions options = {}) {
  std::vector<SplitScreen> out;
  auto run = [&](std::string how, const std::vector<std::string_view>& chunks) {
    Fixture f(size);
    for (auto c : chunks) f.feed(c);
    out.push_back({std::move(how), f.text(options), exact_screen(f.term)});
  };
  run("whole", {input});
  {
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < input.size(); ++i) bytes.push_back(input.substr(i, 1));
    run("byte at a time", bytes);
  }
  for (std::size_t i = 1; i < input.size(); ++i)
    run("split at " + std::to_string(i), {input.substr(0, i), input.substr(i)});
  return out;
}

}  // namespace vt::test

#include "vt/screen_text.hpp"

#include <string>

#include "unicode/utf8.hpp"
#include "vt/term.hpp"

namespace vt {
namespace {

using unicode::append_utf8;

// One character per column: '.' plain, else a letter per attribute in order
// of priority (b bold, d dim, i italic, u underline, r inverse, s strikeout,
// h hidden), upper case when the cell also has a non-default colour.
char attribute_code(const Cell& c) {
  char code = '.';
  if (c.has(Bold)) code = 'b';
  else if (c.has(Dim)) code = 'd';
  else if (c.has(Italic)) code = 'i';
  else if (c.underline() != Underline::None) code = 'u';
  else if (c.has(Inverse)) code = 'r';
  else if (c.has(Strikeout)) code = 's';
  else if (c.has(Hidden)) code = 'h';
  const bool colored = !(c.fg() == default_fg) || !(c.bg() == default_bg);
  if (colored) code = code == '.' ? 'c' : static_cast<char>(code - 'a' + 'A');
  return code;
}

void dump_row(std::string& out, const Row& row, bool attributes) {
  std::string text;
  std::string attrs;
  std::size_t keep_text = 0;
  std::size_t keep_attrs = 0;
  for (int x = 0; x < row.cols(); ++x) {
    const Cell& c = row[x];
    if (c.has(WideCharSpacer)) continue;
    append_utf8(text, c.ch());
    if (const CellExtra* e = c.has_extra() ? row.extra(x) : nullptr)
      for (char32_t z : e->zerowidth) append_utf8(text, z);
    const char code = attribute_code(c);
    attrs += code;
    if (c.has(WideChar)) attrs += code;
    if (c.ch() != U' ' || c.has_extra()) keep_text = text.size();
    if (code != '.') keep_attrs = attrs.size();
  }
  text.resize(keep_text);
  out += text;
  out += '\n';
  if (attributes) {
    attrs.resize(keep_attrs);
    out += attrs;
    out += '\n';
  }
}

}  // namespace

std::string screen_text(const Term& term, DumpOptions options) {
  std::string out;
  const int first = options.scrollback ? -static_cast<int>(term.history_size()) : 0;
  for (int line = first; line < term.lines(); ++line) dump_row(out, term.row(line), options.attributes);
  return out;
}

}  // namespace vt

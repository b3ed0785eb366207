#pragma once
// How grid cells turn into columns and text, shared by rows and cursor.

#include <string>

#include "unicode/utf8.hpp"
#include "vt/cell.hpp"

namespace zelta::terminal::detail {

// Wide characters take two columns and their spacers none, so a column
// counter walks cells the way the grid is drawn.
inline int cell_columns(const vt::Cell& cell) {
  if (cell.has(vt::WideCharSpacer)) return 0;
  return cell.has(vt::WideChar) ? 2 : 1;
}

// Characters drawn as a blank: controls and DEL.
inline bool is_blank_char(char32_t ch) { return ch < 33 || ch == 127; }

// The core stores scalar values; anything else is drawn as U+FFFD rather
// than handed to the shaper as broken UTF-8.
using unicode::append_utf8;

}  // namespace zelta::terminal::detail

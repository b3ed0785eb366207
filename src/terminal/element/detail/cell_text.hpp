#pragma once
// How grid cells turn into columns and text, shared by rows and cursor.

#include <string>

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
inline void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace zelta::terminal::detail
